// The web build played in Debian's headless Chromium: the page shows exactly the native frames,
// takes the keyboard by position, keeps the home directory across a reload, offers a screen
// picture as a download, and its console says no error. Each run in the page is paced in real
// time (70 frames a second), so the scripts are short. Run by scripts/web --test.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {after, before, test} from 'node:test';

import * as kit from './kit.mjs';

let server, chromium;

before(async () => {
    server = await kit.serve();
    chromium = await kit.browser();
});

after(async () => {
    await chromium?.close();
    await server?.close();
});

function noproblems(problems) {
    assert.deepEqual(problems, [], 'the console or the page reported errors');
}

// The native frame shown last in a run of the script, by its dump.
function lastnativeframe(script, args) {
    const dir = kit.scratch('frames');
    fs.writeFileSync(path.join(dir, 'script.txt'), script);
    kit.runnative([...args, '--script', path.join(dir, 'script.txt'), '--dump-frames',
                   path.join(dir, 'dump')], kit.scratch('home'));
    const dumps = fs.readdirSync(path.join(dir, 'dump')).sort();
    return kit.ppmrgb(path.join(dir, 'dump', dumps[dumps.length - 1]));
}

function differingpixels(a, b) {
    let n = 0;
    for (let p = 0; p < 320 * 200; p++)
        if (a[3 * p] !== b[3 * p] || a[3 * p + 1] !== b[3 * p + 1] || a[3 * p + 2] !== b[3 * p + 2])
            n++;
    return n;
}

test('the title screen in the canvas is the native frame, pixel for pixel', async () => {
    const script = '0 clock 1\n30 tap Esc\n300 end\n'; // the intro skipped: the main menu
    const {page, problems} = await kit.openpage(chromium, server.url, {
        args: ['--script', '/tmp/title.txt'],
        files: {'/tmp/title.txt': script},
    });
    assert.equal(await kit.ended(page, 30000), 0);
    const shown = await kit.canvasrgb(page);
    const expected = lastnativeframe(script, []);
    assert.equal(differingpixels(shown, expected), 0, 'pixels differ from the native frame');
    noproblems(problems);
    await page.close();
});

test('a two-player match in the page has the native frame hashes and offers its picture',
     async () => {
    // Both players move, turn, drop and cast; F12 saves a picture; Esc leaves the match. Every
    // clock reading comes from the script (headless, one would be the virtual clock's).
    const script = `0 clock 31337
0 clock 2718
70 tap Left
75 tap Up
80 down Space
95 up Space
120 down d
160 up d
200 tap w
260 down Right
300 up Right
330 down R Shift
380 up R Shift
400 tap 2
430 tap Insert
460 tap Down
500 tap f12
560 down Space
600 up Space
620 down Ctrl
630 up Ctrl
700 tap Esc
`;
    const downloads = kit.scratch('downloads');
    const cdp = await chromium.target().createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: downloads});
    const {page, problems} = await kit.openpage(chromium, server.url, {
        args: ['--match', 'two', '--script', '/tmp/two.txt', '--hash-frames', '/tmp/hashes.txt'],
        files: {'/tmp/two.txt': script},
    });
    assert.equal(await kit.ended(page, 60000), 0);
    const hashes = (await kit.pagefile(page, '/tmp/hashes.txt')).toString();

    const dir = kit.scratch('match');
    fs.writeFileSync(path.join(dir, 'two.txt'), script);
    const home = kit.runnative(['--match', 'two', '--script', path.join(dir, 'two.txt'),
                                '--hash-frames', path.join(dir, 'hashes.txt')],
                               kit.scratch('home'));
    const expected = fs.readFileSync(path.join(dir, 'hashes.txt'), 'utf8');
    assert.ok(expected.split('\n').length > 700, 'the native run shows the whole match');
    assert.equal(hashes, expected);

    const picture = path.join(downloads, 'shot0000.pcx');
    for (let i = 0; i < 50 && !fs.existsSync(picture); i++)
        await new Promise((r) => setTimeout(r, 100));
    assert.ok(fs.existsSync(picture), 'F12 offered no download');
    assert.deepEqual(fs.readFileSync(picture), fs.readFileSync(path.join(home, 'shot0000.pcx')));
    noproblems(problems);
    await page.close();
});

test('keys reach the game by their place on the keyboard, and focus loss lets them go',
     async () => {
    const {page, problems} = await kit.openpage(chromium, server.url, {
        args: ['--record', '/tmp/keys.txt'],
    });
    await page.waitForFunction(() => window.Module?.spellstackWeb?.stats.firstframe > 0);
    // Puppeteer's key names are KeyboardEvent.code values; the names are the game's.
    const cases = [
        ['ArrowLeft', 'Left'], ['ArrowUp', 'Up'], ['KeyA', 'a'], ['ShiftRight', 'R Shift'],
        ['ControlRight', 'Ctrl'], ['Digit1', '2'], ['Backquote', '~'], ['Delete', 'Delete'],
        ['Numpad8', 'Up'], ['KeyZ', 'z'],
    ];
    for (const [code] of cases) await page.keyboard.press(code);
    // Alt+Enter is the page's own: neither key reaches the game.
    await page.keyboard.down('AltLeft');
    await page.keyboard.press('Enter');
    await page.keyboard.up('AltLeft');
    await page.keyboard.down('KeyD');
    await new Promise((r) => setTimeout(r, 200));
    await page.evaluate(() => window.dispatchEvent(new Event('blur')));
    // Keys pressed faster than the frames arrive in one delivery; each release then waits for
    // the next one, so the game sees every press for a tick: the order across keys may mix,
    // but each key goes down and up in turn, its up at a later frame than its down.
    const expected = {};
    for (const [, name] of cases) (expected[name] ??= []).push('down', 'up');
    expected.d = ['down', 'up'];
    const total = Object.values(expected).reduce((n, v) => n + v.length, 0);
    let lines = [];
    for (let i = 0; i < 50; i++) {
        const text = (await kit.pagefile(page, '/tmp/keys.txt'))?.toString() || '';
        lines = text.split('\n').filter((l) => / (down|up) /.test(l));
        if (lines.length >= total) break;
        await new Promise((r) => setTimeout(r, 100));
    }
    const got = {}, downat = {};
    for (const line of lines) {
        const [, time, verb, name] = line.match(/^(\S+) (down|up) (.*)$/);
        (got[name] ??= []).push(verb);
        const frame = parseInt(time, 10);
        if (verb === 'down') downat[name] = frame;
        else assert.ok(frame > downat[name], `${name} went up in the frame it went down`);
    }
    assert.deepEqual(got, expected);
    noproblems(problems);
    await page.close();
});

test('a saved "config.ini" is there again after the page is reloaded', async () => {
    // The right player's controls: "move right" becomes q, then Esc saves the keys.
    const script = `0 clock 4242
30 tap Esc
300 tap Down
320 tap Down
340 tap Down
400 tap Enter
500 tap Enter
530 tap q
570 tap Esc
700 end
`;
    const {page, problems, forget} = await kit.openpage(chromium, server.url, {
        args: ['--script', '/tmp/keys.txt'],
        files: {'/tmp/keys.txt': script},
    });
    assert.equal(await kit.ended(page, 60000), 0);
    await page.evaluate(() => Module.spellstackWeb.synced());

    const dir = kit.scratch('config');
    fs.writeFileSync(path.join(dir, 'keys.txt'), script);
    const home = kit.runnative(['--script', path.join(dir, 'keys.txt')], kit.scratch('home'));
    const expected = fs.readFileSync(path.join(home, 'config.ini'));
    assert.match(expected.toString(), /right = 'q'/);

    // Reloaded without the script: a fresh file system, filled from the browser's storage.
    await forget();
    await page.reload({waitUntil: 'load'});
    await page.waitForFunction(() => window.Module?.spellstackWeb?.stats.firstframe > 0);
    assert.deepEqual(await kit.pagefile(page, `${kit.pagehome}/config.ini`), expected);
    noproblems(problems);
    await page.close();
});

test('without WebAssembly the page says so plainly and loads nothing more', async () => {
    const page = await chromium.newPage();
    await page.evaluateOnNewDocument(() => { delete window.WebAssembly; });
    const requested = [];
    page.on('request', (r) => requested.push(new URL(r.url()).pathname));
    await page.goto(server.url, {waitUntil: 'load'});
    assert.match(await page.$eval('#message', (e) => e.textContent), /needs WebAssembly/);
    assert.deepEqual(requested, ['/', '/page.js']);
    await page.close();
});
