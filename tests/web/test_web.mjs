// The web build played in Debian's headless Chromium: the page shows exactly the native frames,
// mixes exactly the native sound, plays it through Web Audio from the first key press, takes the
// keyboard by position and the gamepads as the native pads, keeps the home directory across a
// reload, offers a screen picture as a download, and its console says no error. Each run in the
// page is paced in real time (70 frames a second), so the scripts are short. Run by
// scripts/web --test.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {after, before, test} from 'node:test';

import * as kit from './kit.mjs';

const suite = kit.suite(before, after);
const noproblems = (problems) => kit.noproblems(problems, assert);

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
    const {page, problems} = await kit.openpage(suite.chromium, suite.server.url, {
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

test('a two-player match in the page has the native frame hashes and sound, and offers its picture',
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
620 down /
630 up /
700 tap Esc
`;
    const downloads = kit.scratch('downloads');
    const cdp = await suite.chromium.target().createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: downloads});
    // No key press reaches the page, so its sound never starts: the mixer runs by nothing but
    // the virtual clock, and gives the native --audio-out file's samples, the effects of the
    // moves over the match's music (a module of the data set's second part).
    const {page, problems} = await kit.openpage(suite.chromium, suite.server.url, {
        args: ['--match', 'two', '--script', '/tmp/two.txt', '--hash-frames', '/tmp/hashes.txt'],
        files: {'/tmp/two.txt': script},
        keepsound: true,
    });
    assert.equal(await kit.ended(page, 60000), 0);
    const hashes = (await kit.pagefile(page, '/tmp/hashes.txt')).toString();
    const sound = await kit.keptsound(page);

    const dir = kit.scratch('match');
    fs.writeFileSync(path.join(dir, 'two.txt'), script);
    const home = kit.runnative(['--match', 'two', '--script', path.join(dir, 'two.txt'),
                                '--hash-frames', path.join(dir, 'hashes.txt'),
                                '--audio-out', path.join(dir, 'two.wav')],
                               kit.scratch('home'));
    const expected = fs.readFileSync(path.join(dir, 'hashes.txt'), 'utf8');
    assert.ok(expected.split('\n').length > 700, 'the native run shows the whole match');
    assert.equal(hashes, expected);
    const wav = kit.wavdata(path.join(dir, 'two.wav'));
    assert.ok(kit.peak(wav) > 4000, 'the native match is not silent');
    assert.equal(sound.length, wav.length, 'the page mixed as many samples as the native run');
    assert.ok(sound.equals(wav), 'the page mixed other samples than the native run');

    const picture = path.join(downloads, 'shot0000.pcx');
    for (let i = 0; i < 50 && !fs.existsSync(picture); i++)
        await new Promise((r) => setTimeout(r, 100));
    assert.ok(fs.existsSync(picture), 'F12 offered no download');
    assert.deepEqual(fs.readFileSync(picture), fs.readFileSync(path.join(home, 'shot0000.pcx')));
    noproblems(problems);
    await page.close();
});

// A page that is no secure context has no AudioWorklet: its sound goes through a
// ScriptProcessorNode.
function noworklet() {
    Object.defineProperty(BaseAudioContext.prototype, 'audioWorklet', {get: () => undefined});
}

// The third: a page whose main thread is four times slower (Chromium's CPU throttling), where
// the ScriptProcessorNode's queue runs down to its last pull now and then and must fill again.
for (const [through, prepare, slower] of [['an AudioWorklet', null, 1],
                                          ['a ScriptProcessorNode', noworklet, 1],
                                          ['a ScriptProcessorNode on a slow page', noworklet, 4]]) {
test(`a key press starts the sound: the music goes out through ${through}`,
     async () => {
    // (Long enough that the program still runs while it is listened to, on a loaded machine too.)
    const script = '0 clock 1\n30 tap Esc\n100 tap Down\n140 tap Down\n200 tap Up\n600 end\n';
    const {page, problems} = await kit.openpage(suite.chromium, suite.server.url, {
        args: ['--script', '/tmp/title.txt'],
        files: {'/tmp/title.txt': script},
        keepsound: true,
    }, prepare);
    await page.waitForFunction(() => window.Module?.spellstackWeb?.stats.firstframe > 0);
    if (slower > 1) {
        const cdp = await page.target().createCDPSession();
        await cdp.send('Emulation.setCPUThrottlingRate', {rate: slower});
    }
    const silentbefore = await page.evaluate(() => Module.spellstackWeb.audio.context === null);
    // A real key press (the script plays, so the game does not take it): the browser lets the
    // page sound from here. What the worklet plays is listened to at the graph's end.
    await page.keyboard.press('ShiftLeft');
    await page.waitForFunction(() => Module.spellstackWeb.audio.node !== null);
    const heard = await page.evaluate(async () => {
        const {context, node} = Module.spellstackWeb.audio;
        const analyser = context.createAnalyser();
        analyser.fftSize = 2048;
        node.connect(analyser);
        const block = new Float32Array(analyser.fftSize);
        const level = () => {
            analyser.getFloatTimeDomainData(block);
            return Math.sqrt(block.reduce((a, x) => a + x * x, 0) / block.length);
        };
        // The output begins with a short lead of silence (and a ScriptProcessorNode's first
        // buffer): the first sound is waited for, then listened to for two seconds.
        const from = performance.now();
        while (level() === 0 && performance.now() - from < 2000)
            await new Promise((r) => setTimeout(r, 5));
        const startms = performance.now() - from;
        const levels = [];
        for (let i = 0; i < 20; i++) {
            await new Promise((r) => setTimeout(r, 100));
            levels.push(level());
        }
        return {state: context.state, rate: context.sampleRate, levels, startms,
                kind: node.constructor.name, running: window.spellstackStatus === undefined};
    });
    assert.equal(await kit.ended(page, 30000), 0);
    // (Whether the queue ever ran dry depends on the machine's load: scripts/web --perf says.)
    const {adjustments} = await page.evaluate(() => Module.spellstackWeb.audio.stats);
    const sound = await kit.keptsound(page);

    const dir = kit.scratch('title');
    fs.writeFileSync(path.join(dir, 'title.txt'), script);
    kit.runnative(['--script', path.join(dir, 'title.txt'), '--audio-out',
                   path.join(dir, 'title.wav')], kit.scratch('home'));
    const wav = kit.wavdata(path.join(dir, 'title.wav'));

    assert.ok(silentbefore, 'the page made an AudioContext before any key press');
    assert.equal(heard.state, 'running');
    assert.equal(heard.rate, 48000);
    assert.equal(heard.kind, prepare ? 'ScriptProcessorNode' : 'AudioWorkletNode');
    assert.ok(heard.running, 'the program ended while it was listened to');
    assert.ok(heard.startms < 500, `the sound began ${heard.startms} ms after its node`);
    // The title theme is heard in every tenth of a second (no 2048 samples below -46 dBFS), and
    // never clipped.
    assert.ok(Math.min(...heard.levels) > 0.005, `levels heard: ${heard.levels}`);
    assert.ok(Math.max(...heard.levels) < 0.9, `levels heard: ${heard.levels}`);
    // While the page kept to the virtual clock, its samples are the native run's (before the
    // key press too, when they went nowhere). It leaves the clock only when the queue runs low
    // or stays high (a stalled frame, clocks drifting apart): the mixer goes on from there, and
    // the samples part at the next sound asked for.
    const until = adjustments.length > 0 ? 4 * adjustments[0][0] : wav.length;
    assert.ok(sound.length >= until && sound.subarray(0, until).equals(wav.subarray(0, until)),
              'the page mixed other samples than the native run');
    noproblems(problems);
    await page.close();
});
}

test('a gamepad plays the menus and a match as the native pad lines do, and comes and goes',
     async () => {
    // Pad 1 comes at frame 10; B skips the intro, A and the D-pad choose a two-player match;
    // in it the D-pad, A, the stick (past half-way, back to a third: still held, then let go), X
    // and the left trigger play, and the pad is pulled out (the match pauses) and back (A plays
    // on). The native run makes the same presses from a script's pad lines.
    const plan = {
        connected: [[10, 540], [600, 10000]],
        buttons: {0: [[120, 121], [300, 301], [420, 421], [640, 641]], 1: [[30, 31]],
                  2: [[500, 501], [700, 701]], 6: [[760, 761]], 13: [[250, 251]],
                  14: [[380, 395]]},
        axes: {0: [[450, 460, 0.6], [460, 470, 0.3]]},
    };
    const native = `10 plug pad1
30 tap pad1.b
120 tap pad1.a
250 tap pad1.down
300 tap pad1.a
380 down pad1.left
395 up pad1.left
420 tap pad1.a
450 down pad1.right
470 up pad1.right
500 tap pad1.x
540 unplug pad1
600 plug pad1
640 tap pad1.a
700 tap pad1.x
760 tap pad1.lt
`;
    const clocks = '0 clock 1\n0 clock 2\n0 clock 3\n'; // no key events: the pads count at once
    const args = ['--frames', '800', '--record', '/tmp/rec.txt', '--hash-frames', '/tmp/h.txt'];
    const {page, problems} = await kit.openpage(suite.chromium, suite.server.url, {
        args: [...args, '--script', '/tmp/clocks.txt'],
        files: {'/tmp/clocks.txt': clocks},
    }, kit.fakegamepad, plan);
    assert.equal(await kit.ended(page, 60000), 0);
    const recording = (await kit.pagefile(page, '/tmp/rec.txt')).toString();
    const hashes = (await kit.pagefile(page, '/tmp/h.txt')).toString();

    const dir = kit.scratch('pads');
    fs.writeFileSync(path.join(dir, 'pads.txt'), clocks + native);
    kit.runnative(['--frames', '800', '--record', path.join(dir, 'rec.txt'), '--hash-frames',
                   path.join(dir, 'h.txt'), '--script', path.join(dir, 'pads.txt')],
                  kit.scratch('home'));
    const expected = fs.readFileSync(path.join(dir, 'rec.txt'), 'utf8');
    // The pad took the game into the match and played it: moves, the pause and its end.
    for (const line of ['300 down Enter', '380 down a', '450 down d', '470 up d',
                        '540 unplugged pad1', '540 down p', '600 plugged pad1', '640 down p'])
        assert.ok(expected.split('\n').includes(line), `the native run has no "${line}"`);
    assert.equal(recording, expected);
    assert.equal(hashes, fs.readFileSync(path.join(dir, 'h.txt'), 'utf8'));
    noproblems(problems);
    await page.close();
});

test('keys reach the game by their place on the keyboard, and focus loss lets them go',
     async () => {
    const {page, problems} = await kit.openpage(suite.chromium, suite.server.url, {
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
    const {page, problems, forget} = await kit.openpage(suite.chromium, suite.server.url, {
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

test('without WebAssembly the page says so plainly and loads nothing of the game', async () => {
    const context = await suite.chromium.createBrowserContext();
    const page = await context.newPage();
    await page.evaluateOnNewDocument(() => { delete window.WebAssembly; });
    const requested = [];
    page.on('request', (r) => requested.push(new URL(r.url()).pathname));
    await page.goto(suite.server.url, {waitUntil: 'load'});
    assert.match(await page.$eval('#message', (e) => e.textContent), /needs WebAssembly/);
    // (The browser itself asks for the page's icon and manifest.)
    assert.deepEqual(requested.filter((p) => !/^\/(icons\/|manifest)/.test(p)), ['/', '/page.js']);
    await context.close();
});
