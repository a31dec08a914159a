// The peers' side of the comparison: node peers.mjs <m3u|xmltv> <file>.
// Times the parse of the file's text (read before the clock starts) and
// prints the line format of kivo_peer_kivo.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';

const [, , kind, file] = process.argv;
const require = createRequire(process.cwd() + '/');
const text = readFileSync(file, 'utf8');
let count = 0;
const cpuAtStart = process.cpuUsage();
const started = process.hrtime.bigint();
if (kind === 'm3u') {
  const parser = require('iptv-playlist-parser');
  count = parser.parse(text).items.length;
} else if (kind === 'xmltv') {
  const { parseXmltv } = require('@iptv/xmltv');
  count = (parseXmltv(text).programmes || []).length;
} else {
  console.error('usage: node peers.mjs <m3u|xmltv> <file>');
  process.exit(2);
}
const seconds = Number(process.hrtime.bigint() - started) / 1e9;
const cpu = process.cpuUsage(cpuAtStart);
const cpuSeconds = (cpu.user + cpu.system) / 1e6;
const rssMb = process.resourceUsage().maxRSS / 1024;
console.log(
  `seconds=${seconds.toFixed(3)} cpu_seconds=${cpuSeconds.toFixed(3)} peak_rss_MB=${rssMb.toFixed(1)} count=${count}`,
);
