// korvu-web in a real browser: Debian's chromium, driven by playwright-core,
// beside a real korvu that prints a job. Run by ctest with KORVU_BINARY,
// KORVU_WEB_BINARY and SCREENSHOT_DIR set; traffic stays on 127.0.0.1.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, renameSync, unlinkSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

const korvuBinary = process.env.KORVU_BINARY;
const webBinary = process.env.KORVU_WEB_BINARY;
const screenshots = process.env.SCREENSHOT_DIR;
const deadline = 30000;
const hostile = '<img src=x onerror=alert(1)>';

// Replaces a board whole, by a rename, as the server does.
function publish(dir, text) {
  writeFileSync(join(dir, '.board.by-test'), text);
  renameSync(join(dir, '.board.by-test'), join(dir, 'DisplayContent.txt'));
}

// Starts korvu-web and resolves to its process and port.
function startWeb(listen, dirs) {
  const web = spawn(webBinary, ['--listen', listen, ...dirs], { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    let out = '';
    web.stdout.on('data', (chunk) => {
      out += chunk;
      const match = out.match(/serving http:\/\/127\.0\.0\.1:(\d+)\//);
      if (match) resolve({ web, port: Number(match[1]) });
    });
    web.on('exit', (code) => reject(new Error(`korvu-web ended: ${code}`)));
  });
}

// What does not fit at the page's width: the page or a card scrolling
// sideways, a part of a card wider than its box, and figures of one row
// (a gauge's parts, a queue's cells) that overlap.
function overflows() {
  const found = [];
  const root = document.documentElement;
  if (root.scrollWidth > window.innerWidth) found.push(`page ${root.scrollWidth} > ${window.innerWidth}`);
  for (const card of document.querySelectorAll('article.card')) {
    const name = card.dataset.printer;
    const box = card.getBoundingClientRect();
    if (card.scrollWidth > card.clientWidth || box.right > window.innerWidth) found.push(`${name}: card`);
    for (const part of card.querySelectorAll('*')) {
      if (part.scrollWidth > part.clientWidth + 1 && !part.matches('td.user, td.file, meter, progress')) {
        found.push(`${name}: ${part.tagName.toLowerCase()}.${part.className} scrolls`);
      }
    }
    const rows = [...card.querySelectorAll('.gauge'), ...card.querySelectorAll('.queue tr')];
    for (const row of rows) {
      const cells = [...row.children].map((cell) => cell.getBoundingClientRect());
      for (let i = 1; i < cells.length; ++i) {
        if (cells[i].left < cells[i - 1].right - 0.5) found.push(`${name}: ${row.className || 'queue row'} overlaps`);
      }
    }
  }
  return found;
}

function stop(child) {
  return new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) return resolve();
    child.on('exit', resolve);
    child.kill('SIGTERM');
  });
}

test('korvu-web in chromium', async () => {
  const root = mkdtempSync(join(tmpdir(), 'korvu-web-browser-'));
  const lab = join(root, 'lab');
  const attic = join(root, 'attic');
  mkdirSync(lab);
  mkdirSync(attic);
  writeFileSync(join(lab, 'User.txt'), 'demo\n');
  // Room for a refill of 20 sheets once long.txt has printed.
  writeFileSync(join(lab, 'paper.txt'), '80');
  writeFileSync(join(lab, 'ink.txt'), '3000');
  let text = '';
  for (let i = 1; i <= 25; ++i) text += `Line ${String(i).padStart(2, '0')} of a longer text\n`;
  writeFileSync(join(lab, 'long.txt'), text);
  // An ordinary room for the screenshot: attic short of paper and ink, where
  // a job of ten sheets is refused. Its board before any korvu serves it.
  writeFileSync(join(attic, 'User.txt'), 'demo\n');
  writeFileSync(join(attic, 'paper.txt'), '8');
  writeFileSync(join(attic, 'ink.txt'), '250');
  writeFileSync(join(attic, 'report.txt'), 'ab\n'.repeat(100));
  publish(attic, '250\n8\n0\n0\nwaiting\n');

  const korvu = spawn(korvuBinary, [], { cwd: lab, stdio: ['pipe', 'pipe', 'inherit'] });
  let atticKorvu = null;
  korvu.stdout.resume();
  let { web, port } = await startWeb('127.0.0.1:0', [lab, attic]);
  const browser = await chromium.launch({ executablePath: execFileSync('sh', ['-c', 'command -v chromium']).toString().trim() });
  try {
    const page = await browser.newPage({ viewport: { width: 1920, height: 1080 } });
    const dialogs = [];
    page.on('dialog', (dialog) => { dialogs.push(dialog.message()); dialog.dismiss(); });
    const errors = [];
    page.on('pageerror', (error) => errors.push(String(error)));
    // A missing icon or any other failed load is an error in the console.
    page.on('console', (message) => { if (message.type() === 'error') errors.push(message.text()); });
    page.on('response', (response) => { if (response.status() >= 400) errors.push(`${response.status()} ${response.url()}`); });
    await page.goto(`http://127.0.0.1:${port}/`);
    const labCard = page.locator('article[data-printer="lab"]');
    const atticCard = page.locator('article[data-printer="attic"]');
    page.setDefaultTimeout(deadline);

    // The facts of the board and status record korvu wrote at start-up; no
    // korvu serves attic, so its card is its board's alone.
    await labCard.locator('.state', { hasText: 'waiting' }).waitFor();
    await atticCard.locator('.state', { hasText: 'STOPPED' }).waitFor();
    await page.locator('article[data-printer="lab"][data-source="record"]').waitFor();
    await page.locator('article[data-printer="attic"][data-source="board"]').waitFor();
    await labCard.getByText('3000 / 3000 units').waitFor();
    await labCard.getByText('80 / 100 sheets').waitFor();
    await labCard.getByText('80 sheets, 3000 ink units, 5 free slots').waitFor();
    await page.locator('#live.live').waitFor();
    // A mark that a reload would wipe out.
    await page.evaluate(() => { window.notReloaded = true; });

    // A korvu starts in attic, and refuses a job for paper.
    atticKorvu = spawn(korvuBinary, [], { cwd: attic, stdio: ['pipe', 'pipe', 'inherit'] });
    atticKorvu.stdout.resume();
    await atticCard.locator('.state', { hasText: 'waiting' }).waitFor();
    atticKorvu.stdin.write('demo report.txt\n');
    await atticCard.locator('pre', { hasText: 'paper low' }).waitFor();
    await atticCard.locator('pre', { hasText: 'Reject command!' }).waitFor();
    await atticCard.getByText('LOW').first().waitFor();

    // A real job: the page follows it without a reload, with its file name
    // and its use from the status record.
    korvu.stdin.write('demo long.txt\n');
    await labCard.locator('.state', { hasText: 'printing' }).waitFor();
    await labCard.locator('td.user', { hasText: 'demo' }).waitFor();
    await labCard.locator('td.file', { hasText: 'long.txt' }).waitFor();
    await labCard.getByText('Queue: 1 of 5 slots').waitFor();
    await labCard.locator('dd.printing', { hasText: /^long\.txt for demo: [0-2] of 3 sheets, \d+ of \d+ ink units used$/ }).waitFor();
    await page.screenshot({ path: join(screenshots, 'korvu-web.png') });
    // A phone's width: every card fits, with no sideways scroll.
    await page.setViewportSize({ width: 390, height: 844 });
    assert.deepEqual(await page.evaluate(overflows), []);
    await page.screenshot({ path: join(screenshots, 'korvu-web-phone.png'), fullPage: true });
    await page.setViewportSize({ width: 1920, height: 1080 });

    // A hostile name and message are text, and run nothing.
    publish(attic, `250\n8\n0\n1\nwaiting\n${hostile}\n2\n40\n0\nhello <b>there</b>\n& "quotes"`);
    await atticCard.locator('td.user').waitFor();
    assert.equal(await atticCard.locator('td.user').textContent(), hostile);
    assert.equal(await atticCard.locator('pre').textContent(), 'hello <b>there</b>\n& "quotes"');
    assert.equal(await page.locator('main img, main b:text("there")').count(), 0);
    // So they are on a page loaded afresh.
    const fresh = await browser.newPage();
    fresh.on('dialog', (dialog) => { dialogs.push(dialog.message()); dialog.dismiss(); });
    await fresh.goto(`http://127.0.0.1:${port}/`);
    const freshAttic = fresh.locator('article[data-printer="attic"]');
    assert.equal(await freshAttic.locator('td.user').textContent({ timeout: deadline }), hostile);
    assert.equal(await fresh.locator('main img, main b:text("there")').count(), 0);
    await fresh.close();

    await labCard.locator('.queue-empty').waitFor();
    await labCard.getByText('77 / 100 sheets').waitFor();
    await labCard.locator('.last td.outcome', { hasText: 'printed' }).waitFor();
    assert.equal(await page.evaluate(() => window.notReloaded), true);

    // A refill of two steps: its seconds left count down on the card.
    korvu.stdin.write('Admin A4 20\n');
    await labCard.locator('dd.refilling', { hasText: /^paper, Admin A4 20: (0|10) of 20 sheets added, [12] s left$/ }).waitFor();
    await page.setViewportSize({ width: 390, height: 844 });
    assert.deepEqual(await page.evaluate(overflows), [], 'a refill and the last jobs at a phone width');
    await page.setViewportSize({ width: 1920, height: 1080 });
    await labCard.getByText('97 / 100 sheets').waitFor();
    assert.equal(await labCard.locator('dd.refilling').count(), 0);

    // A board removed: the last good one stays, marked.
    unlinkSync(join(attic, 'DisplayContent.txt'));
    await atticCard.getByText('STALE:').waitFor();
    await atticCard.getByText('there is no DisplayContent.txt; the last good board is shown').waitFor();
    assert.equal(await atticCard.locator('td.user').textContent(), hostile);

    // korvu-web restarts: the page reconnects by itself and follows again.
    await stop(web);
    await page.locator('#live.down').waitFor();
    ({ web } = await startWeb(`127.0.0.1:${port}`, [lab, attic]));
    await page.locator('#live.live').waitFor();
    publish(attic, '3000\n100\n0\n0\nwaiting\nback again\n');
    await atticCard.getByText('back again').waitFor();
    assert.equal(await atticCard.locator('.problem').count(), 0);
    assert.equal(await page.evaluate(() => window.notReloaded), true);

    // korvu killed: its board stays as it was, and the card says it is stopped.
    await new Promise((resolve) => { korvu.on('exit', resolve); korvu.kill('SIGKILL'); });
    await labCard.locator('.state', { hasText: 'STOPPED' }).waitFor();
    await labCard.getByText('Korvu is not running').waitFor();
    await labCard.getByText('97 / 100 sheets').waitFor();
    await page.setViewportSize({ width: 390, height: 844 });
    assert.deepEqual(await page.evaluate(overflows), [], 'a STOPPED card at a phone width');
    await page.setViewportSize({ width: 1920, height: 1080 });

    assert.deepEqual(dialogs, [], 'no script of a board ran');
    assert.deepEqual(errors, []);

    // With scripts off, the page refreshes itself.
    const still = await browser.newPage({ javaScriptEnabled: false });
    await still.goto(`http://127.0.0.1:${port}/`);
    await still.locator('article[data-printer="attic"]').getByText('back again').waitFor({ timeout: deadline });
    publish(attic, '3000\n100\n0\n0\nwaiting\nrefreshed\n');
    await still.locator('article[data-printer="attic"]').getByText('refreshed').waitFor({ timeout: deadline });
  } finally {
    await browser.close();
    korvu.stdin.end();
    await stop(korvu);
    if (atticKorvu) {
      atticKorvu.stdin.end();
      await stop(atticKorvu);
    }
    await stop(web);
    rmSync(root, { recursive: true, force: true });
  }
});
