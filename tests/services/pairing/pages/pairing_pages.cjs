// Drives the pairing pages in headless chromium against a live pairing
// server. Reads PAIR_BASE, PAIR_PIN, DOWNLOAD_DIR and CHROMIUM from the
// environment; prints one JSON object of findings.
const puppeteer = require('puppeteer-core');
const fs = require('fs');
const path = require('path');

async function main() {
  const base = process.env.PAIR_BASE;
  const pin = process.env.PAIR_PIN;
  const downloads = process.env.DOWNLOAD_DIR;
  const out = {};
  global.findings = out;
  const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM,
    headless: 'new',
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-dev-shm-usage'],
  });
  try {
    const page = await browser.newPage();
    const dialogs = [];
    page.on('dialog', async (d) => { dialogs.push(d.message()); await d.dismiss(); });

    // A wrong code: one error line.
    await page.goto(base + '/pair?c=WRONG9');
    out.wrongTitle = await page.title();
    out.errorLines = await page.$$eval('p.err', (els) => els.length);

    // A bare code too short for a PIN gives the alert.
    await page.type('#pairLink', 'abc');
    await page.click('#useLink');
    await new Promise((r) => setTimeout(r, 300));
    out.dialogs = dialogs.slice();

    // The PIN form unlocks, typed in lower case.
    await page.goto(base + '/');
    await page.type('#c', pin.toLowerCase());
    await Promise.all([page.waitForNavigation(), page.click('#pinForm button[type=submit]')]);
    out.formTitle = await page.title();
    out.formUrl = page.url();

    // The list, with markup characters kept literal.
    page.on('console', (m) => { (out.console = out.console || []).push(m.text()); });
    page.on('pageerror', (e) => { (out.pageErrors = out.pageErrors || []).push(String(e)); });
    out.step = 'list';
    await page.waitForFunction(() => !document.querySelector('#srcList li.muted'), { timeout: 20000 });
    out.listNames = await page.$$eval('#srcList li', (els) => els.map((li) => li.firstChild.textContent));
    out.listTypes = await page.$$eval('#srcList li .t', (els) => els.map((e) => e.textContent));
    out.injected = await page.$$eval('#srcList b, #srcList img, #srcList script', (els) => els.length);

    // Plex shows the server address and the token field, not the user name.
    await page.select('#type', 'plex');
    out.plex = await page.evaluate(() => ({
      server: getComputedStyle(document.getElementById('serverUrl').parentElement).display !== 'none',
      user: getComputedStyle(document.getElementById('username').parentElement).display !== 'none',
      passLabel: document.getElementById('passLabel').textContent,
    }));

    // A source added from the manual form appears in the list.
    await page.select('#type', 'm3u');
    const fill = (sel, value) => page.$eval(sel, (e, v) => { e.value = v; e.dispatchEvent(new Event('input')); }, value);
    await fill('#name', 'Added <i>here</i>');
    await fill('#url', 'http://playlists.example/added.m3u');
    await page.$eval('#f button[type=submit]', (b) => b.click());
    out.step = 'add';
    out.msgAfterClick = await page.$eval('#msg', (e) => e.textContent + '|' + e.className);
    await page.waitForFunction(() => document.getElementById('msg').className === 'ok' ||
                                     document.getElementById('msg').className === 'err', { timeout: 20000 });
    out.addMessage = await page.$eval('#msg', (e) => ({ text: e.textContent, cls: e.className }));
    await page.waitForFunction(() => [...document.querySelectorAll('#srcList li')]
      .some((li) => li.firstChild.textContent === 'Added <i>here</i>'), { timeout: 20000 });
    out.listAfterAdd = await page.$$eval('#srcList li', (els) => els.map((li) => li.firstChild.textContent));
    out.formUnchanged = page.url() === out.formUrl;

    // A wrong add shows the server's text.
    await page.$eval('#url', (e) => { e.value = ''; });
    await page.$eval('#f button[type=submit]', (b) => b.click());
    await page.waitForFunction(() => document.getElementById('msg').className === 'err', { timeout: 20000 });
    out.addError = await page.$eval('#msg', (e) => e.textContent);

    // The download.
    const cdp = await page.target().createCDPSession();
    await cdp.send('Page.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
    await page.$eval('#msg', (e) => { e.textContent = ''; e.className = ''; });
    await page.$eval('#exportJson', (b) => b.click());
    await page.waitForFunction(() => document.getElementById('msg').textContent.startsWith('Downloaded') ||
                                     document.getElementById('msg').className === 'err', { timeout: 30000 });
    out.exportMessage = await page.$eval('#msg', (e) => e.textContent);
    const file = path.join(downloads, 'kivo-sources.json');
    for (let i = 0; i < 100 && !fs.existsSync(file); i++)
      await new Promise((r) => setTimeout(r, 100));
    out.downloaded = fs.existsSync(file);
  } finally {
    await browser.close();
  }
  process.stdout.write(JSON.stringify(out));
}

main().catch((e) => {
  process.stdout.write(JSON.stringify({ failure: String(e && e.stack || e), findings: global.findings }));
  process.exit(1);
});
