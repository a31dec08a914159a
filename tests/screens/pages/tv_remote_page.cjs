// Drives the phone remote page in headless chromium against the screen's
// live server. Reads REMOTE_URL and CHROMIUM; prints one JSON object of
// findings. Waits for the file named by GERMAN_READY before the last step.
const puppeteer = require('puppeteer-core');
const fs = require('fs');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function statusAfter(page, click) {
  await page.evaluate(() => { document.getElementById('status').textContent = ''; });
  await click();
  await page.waitForFunction(() => {
    const s = document.getElementById('status');
    return s.textContent && s.className !== 'status';
  }, { timeout: 20000 });
  return page.evaluate(() => ({
    status: document.getElementById('status').textContent,
    kind: document.getElementById('status').className,
    last: document.getElementById('last').hidden ? '' : document.getElementById('last').textContent,
  }));
}

async function main() {
  const out = {};
  const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM,
    headless: 'new',
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-dev-shm-usage'],
  });
  try {
    const page = await browser.newPage();
    page.on('pageerror', (e) => { (out.pageErrors = out.pageErrors || []).push(String(e)); });
    await page.goto(process.env.REMOTE_URL);
    out.title = await page.title();
    out.keys = await page.evaluate(() => Object.keys(S));

    await page.type('#search', '  news  ');
    out.search = await statusAfter(page, () => page.keyboard.press('Enter'));

    await page.click('.tab[data-tab=channel]');
    await page.type('#channel', 'abc');
    out.badChannel = await statusAfter(page, () => page.click('#sendChannel'));
    await page.click('.tab[data-tab=search]');
    out.statusAfterTab = await page.evaluate(() => document.getElementById('status').hidden);
    await page.click('.tab[data-tab=channel]');
    await page.click('#channel', { clickCount: 3 });
    await page.type('#channel', '1');
    out.channel = await statusAfter(page, () => page.click('#sendChannel'));

    await page.click('.tab[data-tab=paste]');
    await page.type('#paste', process.env.PASTE_URL);
    out.paste = await statusAfter(page, () => page.click('#sendPaste'));

    // Replies the server never gives: a code the page does not know, and no JSON.
    await page.setRequestInterception(true);
    let reply = null;
    page.on('request', (r) => {
      if (r.url().endsWith('/api/remote') && reply) r.respond(reply);
      else r.continue();
    });
    reply = { status: 400, contentType: 'application/json', body: '{"ok":false,"code":"odd","error":"Odd thing"}' };
    out.unknownCode = await statusAfter(page, () => page.click('#sendPaste'));
    reply = { status: 502, contentType: 'text/html', body: '<h1>gateway</h1>' };
    out.notJson = await statusAfter(page, () => page.click('#sendPaste'));
    reply = null;

    // The TV switches to German: the next load is German.
    fs.writeFileSync(process.env.ENGLISH_DONE, '1');
    for (let i = 0; i < 300 && !fs.existsSync(process.env.GERMAN_READY); ++i) await sleep(100);
    await page.goto(process.env.REMOTE_URL);
    out.germanTitle = await page.title();
    out.germanLang = await page.evaluate(() => document.documentElement.lang);
    await page.click('.tab[data-tab=channel]');
    await page.type('#channel', '0');
    out.germanBadChannel = await statusAfter(page, () => page.click('#sendChannel'));
  } catch (e) {
    out.failure = String(e && e.stack || e);
  } finally {
    await browser.close();
  }
  process.stdout.write(JSON.stringify(out));
}

main();
