// The page as a phone, a bad address and an offline visit meet it: touch controls beside the
// picture that press the same keys as a keyboard, a sign to turn an upright phone, a message
// with a way to start again for every way the program cannot start or ends, the title again
// where a desktop program would end, the options the page can have, progress while it loads,
// and the whole game kept for a visit without network. Run by scripts/web --test.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {after, before, test} from 'node:test';

import * as kit from './kit.mjs';

const suite = kit.suite(before, after);
const noproblems = (problems) => kit.noproblems(problems, assert);

// Each test in a browser context of its own: its own storage and service worker.
async function context() {
    return suite.chromium.createBrowserContext();
}

// A match against the CPU, the left player's moves made at given frames: every touch control a
// match has, and what each stands for on the keyboard (the page's default keys).
const controls = [
    ['right', 'KeyD'], ['left', 'KeyA'], ['turnup', 'KeyW'], ['turndown', 'KeyS'],
    ['up', 'KeyW'], ['down', 'ShiftLeft'], ['drop', 'Space'], ['spell1', 'Digit1'],
    ['spell2', 'Digit2'], ['spell3', 'Digit3'], ['spell4', 'Digit4'], ['spell5', 'Digit5'],
];
function matchplan(how) {
    const plan = [];
    let f = 90;
    for (const [control, code] of controls) {
        plan.push([f, how, how === 'touch' ? control : code, true]);
        plan.push([f + (control === 'down' ? 40 : 3), how, how === 'touch' ? control : code, false]);
        f += control === 'down' ? 50 : 25;
    }
    // Paused and played on; then Esc leaves the match, which ends a quick start.
    for (const [control, code] of [['pause', 'KeyP'], ['pause', 'KeyP'], ['back', 'Escape']]) {
        plan.push([f, how, how === 'touch' ? control : code, true]);
        plan.push([f + 3, how, how === 'touch' ? control : code, false]);
        f += 60;
    }
    return plan;
}

test('on a phone held sideways a CPU match is played by touches alone, the recording the same ' +
     'presses made as keys give', async () => {
    const args = ['--match', 'cpu', '--level', '3', '--record', '/tmp/rec.txt',
                  '--hash-frames', '/tmp/h.txt', '--script', '/tmp/clocks.txt'];
    const files = {'/tmp/clocks.txt': '0 clock 7\n0 clock 8\n0 clock 9\n'};
    const runs = {};
    for (const how of ['touch', 'key']) {
        const c = await context();
        const {page, problems} = await kit.openpage(c, suite.server.url, {args, files}, kit.pressat,
                                                    matchplan(how), kit.phone);
        if (how === 'touch') {
            // The controls stand beside the picture, thumb-sized, and none covers it; the
            // keyboard's legend is not shown.
            const layout = await page.evaluate(() => {
                const box = (e) => e.getBoundingClientRect().toJSON();
                return {screen: box(document.getElementById('screen')),
                        buttons: Array.from(document.querySelectorAll('[data-touch]'), box),
                        bar: getComputedStyle(document.getElementById('bar')).display,
                        turn: getComputedStyle(document.getElementById('turn')).display};
            });
            const s = layout.screen;
            assert.ok(s.height >= 380 && s.width >= 500, `the picture is ${s.width} x ${s.height}`);
            assert.equal(layout.buttons.length, 15);
            for (const b of layout.buttons) {
                assert.ok(b.width >= 44 && b.height >= 44, `a control of ${b.width} x ${b.height}`);
                assert.ok(b.right <= s.left || b.left >= s.right, 'a control covers the picture');
                assert.ok(b.left >= 0 && b.right <= 844 && b.top >= 0 && b.bottom <= 390);
            }
            assert.equal(layout.bar, 'none', 'the keyboard legend is shown');
            assert.equal(layout.turn, 'none', 'a phone held sideways is asked to turn');
        }
        assert.equal(await kit.ended(page, 60000), 0);
        runs[how] = {recording: (await kit.pagefile(page, '/tmp/rec.txt')).toString(),
                     hashes: (await kit.pagefile(page, '/tmp/h.txt')).toString()};
        noproblems(problems);
        await c.close();
    }
    // Every control pressed its key and let it go, and the match ended on Esc.
    const lines = runs.touch.recording.split('\n');
    for (const key of ['d', 'a', 'w', 's', 'L Shift', 'Space', '2', '3', '4', '5', '6', 'p'])
        for (const verb of ['down', 'up'])
            assert.ok(lines.some((l) => l.endsWith(` ${verb} ${key}`)), `no "${verb} ${key}"`);
    assert.ok(lines.some((l) => l.endsWith(' down Esc')), 'no "down Esc"');
    assert.equal(runs.touch.recording, runs.key.recording);
    assert.equal(runs.touch.hashes, runs.key.hashes);

    // The recording plays back natively to the same frames.
    const dir = kit.scratch('touch');
    fs.writeFileSync(path.join(dir, 'rec.txt'), runs.touch.recording);
    kit.runnative(['--match', 'cpu', '--level', '3', '--play', path.join(dir, 'rec.txt'),
                   '--hash-frames', path.join(dir, 'h.txt')], kit.scratch('home'));
    assert.equal(fs.readFileSync(path.join(dir, 'h.txt'), 'utf8'), runs.touch.hashes);
});

test('an upright phone is asked to turn sideways; two players on a touch screen are told they ' +
     'need a keyboard', async () => {
    // Touches skip the intro, choose NEW GAME, then TWO PLAYERS (the menus as their keys drive
    // them), and later go back from the sign that comes instead of the match.
    const plan = [[40, 'touch', 'ok', true], [43, 'touch', 'ok', false],
                  [300, 'touch', 'ok', true], [303, 'touch', 'ok', false],
                  [560, 'touch', 'down', true], [563, 'touch', 'down', false],
                  [600, 'touch', 'ok', true], [603, 'touch', 'ok', false]];
    const c = await context();
    const {page, problems} = await kit.openpage(c, suite.server.url, {
        args: ['--record', '/tmp/rec.txt', '--script', '/tmp/clocks.txt'],
        files: {'/tmp/clocks.txt': '0 clock 5\n'},
    }, kit.pressat, plan, kit.upright);
    assert.equal(await page.$eval('#turn', (e) => getComputedStyle(e).display), 'flex');
    await page.setViewport(kit.phone);
    assert.equal(await page.$eval('#turn', (e) => getComputedStyle(e).display), 'none');
    await page.waitForFunction(() => Module.spellstackWeb.pads.frame > 700, {timeout: 30000});
    // The sign: a plate over the middle of the title picture, its face one colour.
    const shown = await kit.canvasrgb(page);
    const counts = {};
    for (let y = 72; y < 128; y++)
        for (let x = 52; x < 268; x++) {
            const p = 3 * (320 * y + x), k = `${shown[p]},${shown[p + 1]},${shown[p + 2]}`;
            counts[k] = (counts[k] || 0) + 1;
        }
    const face = Math.max(...Object.values(counts)) / (56 * 216);
    assert.ok(face > 0.6, `the plate's most common colour covers ${face} of it`);
    const recording = (await kit.pagefile(page, '/tmp/rec.txt')).toString();
    assert.match(recording, /down Enter/);
    assert.match(recording, /down Down/);
    assert.equal(await page.evaluate(() => window.spellstackStatus), undefined, 'the game ended');
    noproblems(problems);
    await c.close();
});

for (const [args, said] of [
    ['--frobnicate', /^The game cannot start: unknown option --frobnicate/],
    ['--data /nowhere', /^The game cannot start: \/nowhere holds no game data/],
    ['--match cpu --level 99', /^The game cannot start: --level needs a level number 1\.\.20/],
]) {
    test(`the address "?args=${args}" says what is wrong, with a link that starts the game`,
         async () => {
        const c = await context();
        const {page, problems} = await kit.openpage(
            c, `${suite.server.url}?args=${encodeURIComponent(args)}`, {});
        assert.notEqual(await kit.ended(page, 30000), 0);
        await page.waitForFunction(() => document.getElementById('defaults') !== null);
        assert.match(await page.$eval('#message', (e) => e.textContent), said);
        await Promise.all([page.waitForNavigation(), page.click('#defaults')]);
        assert.equal(new URL(page.url()).search, '');
        await page.waitForFunction(() => window.Module?.spellstackWeb?.stats.firstframe > 0);
        noproblems(problems);
        await c.close();
    });
}

// The main menu at rest, natively: the frame a run of the intro skipped shows last.
function nativemenu(script) {
    const dir = kit.scratch('menu');
    fs.writeFileSync(path.join(dir, 'script.txt'), script);
    kit.runnative(['--script', path.join(dir, 'script.txt'), '--dump-frames',
                   path.join(dir, 'dump')], kit.scratch('home'));
    const dumps = fs.readdirSync(path.join(dir, 'dump')).sort();
    return kit.ppmrgb(path.join(dir, 'dump', dumps[dumps.length - 1]));
}

for (const [how, leave, at] of [['Esc', '300 tap Esc\n', 300],
                                ['QUIT', Array.from({length: 8}, (_, i) => `${300 + 20 * i} tap Down\n`)
                                             .join('') + '480 tap Enter\n', 480]]) {
    test(`${how} on the main menu goes back to the title in the page, where the game goes on`,
         async () => {
        // The intro plays again; skipped, its main menu is at rest 270 frames later as the
        // first one was (shown after the first intro was skipped at 30).
        const script = `0 clock 1\n30 tap Esc\n${leave}${at + 100} tap Esc\n${at + 370} end\n`;
        const c = await context();
        const {page, problems} = await kit.openpage(c, suite.server.url, {
            args: ['--script', '/tmp/s.txt'], files: {'/tmp/s.txt': script},
        });
        assert.equal(await kit.ended(page, 60000), 0);
        const shown = await kit.canvasrgb(page);
        const menu = nativemenu('0 clock 1\n30 tap Esc\n300 end\n');
        assert.ok(shown.equals(menu), 'the page does not show the main menu again');
        noproblems(problems);
        await c.close();
    });
}

test('the options screen in the page offers no fullscreen nor window scale, and the loading ' +
     'says what it loads', async () => {
    // Options (the main menu's seventh entry), then the third entry: in the page, whole multiples.
    const script = '0 clock 1\n30 tap Esc\n' +
        Array.from({length: 6}, (_, i) => `${300 + 20 * i} tap Down\n`).join('') +
        '450 tap Enter\n600 tap Down\n620 tap Down\n660 tap Enter\n700 end\n';
    const c = await context();
    const {page, problems} = await kit.openpage(c, suite.server.url, {
        args: ['--script', '/tmp/s.txt'], files: {'/tmp/s.txt': script},
    }, () => {
        window.spellstackSaid = [];
        new MutationObserver(() => {
            const m = document.getElementById('message');
            if (m) window.spellstackSaid.push(m.textContent);
        }).observe(document, {subtree: true, childList: true, characterData: true});
    });
    assert.equal(await kit.ended(page, 30000), 0);
    assert.equal(await page.evaluate(() => Module.spellstackWeb.shape.integer), true);
    assert.equal(await page.$eval('#integer', (e) => e.checked), true);
    const said = await page.evaluate(() => window.spellstackSaid);
    assert.ok(said.some((t) => /^Loading the program: [\d,]+ KB of [\d,]+ KB$/.test(t)), said);
    noproblems(problems);
    await c.close();
});

test('once visited, the game starts and plays a match with no network, and a new build served ' +
     'replaces it', async () => {
    const script = '0 clock 11\n0 clock 12\n0 clock 13\n200 tap Left\n260 tap Space\n500 end\n';
    const args = ['--match', 'cpu', '--level', '5', '--script', '/tmp/s.txt', '--hash-frames',
                  '/tmp/h.txt'];
    const c = await context();
    const {page, problems, forget} = await kit.openpage(c, suite.server.url, {
        args, files: {'/tmp/s.txt': script},
    });
    assert.equal(await kit.ended(page, 30000), 0);
    // Every file the build's service worker lists is kept once it is in charge.
    const kept = JSON.parse(fs.readFileSync(path.join(kit.webbuild, 'sw.js'), 'utf8')
                                .match(/const files = (\[.*\]);/)[1]);
    assert.ok(kept.includes('later.zst') && kept.includes('spellstack.wasm'));
    await page.waitForFunction(async (n) => {
        const r = await navigator.serviceWorker.ready;
        const names = await caches.keys();
        if (!r.active || names.length !== 1) return false;
        return (await (await caches.open(names[0])).keys()).length === n;
    }, {polling: 200, timeout: 30000}, kept.length);
    const first = (await kit.pagefile(page, '/tmp/h.txt')).toString();

    suite.server.state.offline = true;
    try {
        await page.reload({waitUntil: 'load'});
        assert.equal(await kit.ended(page, 30000), 0);
        assert.equal((await kit.pagefile(page, '/tmp/h.txt')).toString(), first);
    } finally {
        suite.server.state.offline = false;
    }
    const dir = kit.scratch('offline');
    fs.writeFileSync(path.join(dir, 's.txt'), script);
    kit.runnative(['--match', 'cpu', '--level', '5', '--script', path.join(dir, 's.txt'),
                   '--hash-frames', path.join(dir, 'h.txt')], kit.scratch('home'));
    assert.equal(first, fs.readFileSync(path.join(dir, 'h.txt'), 'utf8'));

    // A new build: another service worker and another page.
    const build = (name) => fs.readFileSync(path.join(kit.webbuild, name), 'utf8');
    const index = build('index.html').replace('<title>', '<meta name="build" content="new">\n<title>');
    suite.server.state.replaced = {
        '/sw.js': build('sw.js').replace(/spellstack-[0-9a-f]+/, 'spellstack-0123456789abcdef'),
        '/': index, '/index.html': index,
    };
    try {
        // The visit that finds it still runs the kept build; the new one takes over and keeps
        // its own files in place of the old ones, and the next visit is the new build.
        await forget();
        await page.reload({waitUntil: 'load'});
        await page.waitForFunction(async () => {
            const names = await caches.keys();
            return names.length === 1 && names[0] === 'spellstack-0123456789abcdef';
        }, {polling: 200, timeout: 30000});
        await page.reload({waitUntil: 'load'});
        assert.ok(await page.evaluate(() => document.querySelector('meta[name="build"]') !== null),
                  'the new build is not the one shown');
    } finally {
        suite.server.state.replaced = {};
    }
    noproblems(problems);
    await c.close();
});

test('the page\'s default keys form no browser shortcut, and fullscreen takes the whole keyboard',
     async () => {
    const c = await context();
    const {page, problems} = await kit.openpage(c, suite.server.url, {}, () => {
        window.spellstackLocks = 0;
        if (navigator.keyboard) {
            const lock = navigator.keyboard.lock.bind(navigator.keyboard);
            navigator.keyboard.lock = (keys) => {
                window.spellstackLocks++;
                return lock(keys);
            };
        }
    });
    await page.waitForFunction(() => window.Module?.spellstackWeb?.stats.firstframe > 0);
    const config = (await kit.pagefile(page, '/data/config.ini')).toString();
    assert.doesNotMatch(config, /'Ctrl'/);
    assert.match(config, /fall = '\/'/);
    assert.match(fs.readFileSync(path.join(kit.data, 'config.ini'), 'utf8'), /fall = 'Ctrl'/,
                 'the desktop keeps its keys');
    await page.click('#fullscreen');
    await page.waitForFunction(() => document.fullscreenElement !== null && window.spellstackLocks > 0,
                               {timeout: 5000});
    noproblems(problems);
    await c.close();
});
