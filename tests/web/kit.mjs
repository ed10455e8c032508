// The web tests' kit: the page served from the web build, Debian's Chromium driven through
// puppeteer-core (no browser of its own), and the native program run headless for the frames and
// files the page must match. Its helpers never assert.
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import puppeteer from 'puppeteer-core';

const need = (name) => {
    const value = process.env[name];
    if (!value) throw new Error(`${name} is not set (scripts/web --test sets it)`);
    return value;
};
export const webbuild = need('SPELLSTACK_WEB_BUILD');
export const native = need('SPELLSTACK_NATIVE');
export const data = need('SPELLSTACK_DATA');
// Where the program keeps its files in the page (its default home there).
export const pagehome = '/home/web_user/.local/share/spellstack';

export function scratch(what) {
    return fs.mkdtempSync(path.join(os.tmpdir(), `spellstack-web-${what}-`));
}

// The page's files over HTTP on the loopback address; `served` counts the bytes of each path.
export function serve() {
    const types = {'.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm',
                   '.data': 'application/octet-stream', '.json': 'application/json',
                   '.png': 'image/png', '.svg': 'image/svg+xml',
                   '.webmanifest': 'application/manifest+json'};
    const served = {};
    // `offline`: every request fails as with no network; `replaced`: {path: bytes} served in
    // place of the build's files (a new build served).
    const state = {offline: false, replaced: {}};
    const server = http.createServer((req, res) => {
        if (state.offline) {
            req.socket.destroy();
            return;
        }
        const name = decodeURIComponent(new URL(req.url, 'http://x').pathname);
        if (state.replaced[name]) {
            res.writeHead(200, {'Content-Type': types[path.extname(name)] || 'text/html',
                                'Cache-Control': 'no-store'});
            res.end(state.replaced[name]);
            return;
        }
        const file = path.join(webbuild, name === '/' ? 'index.html' : name);
        if (!file.startsWith(webbuild) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
            res.writeHead(404);
            res.end();
            return;
        }
        const body = fs.readFileSync(file);
        served[name] = (served[name] || 0) + body.length;
        res.writeHead(200, {'Content-Type': types[path.extname(file)] || 'application/octet-stream',
                            'Cache-Control': 'no-store'});
        res.end(body);
    });
    return new Promise((resolve) => {
        server.listen(0, '127.0.0.1', () => {
            resolve({url: `http://127.0.0.1:${server.address().port}/`, served, state,
                     close: () => new Promise((r) => {
                         server.close(r);
                         server.closeAllConnections();
                     })});
        });
    });
}

// Debian's Chromium, headless, with a fresh profile of its own.
export async function browser() {
    const executablePath = execFileSync('sh', ['-c', 'command -v chromium']).toString().trim();
    const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                  '--disable-background-networking', '--disable-component-update',
                  '--disable-sync'];
    if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
    return puppeteer.launch({executablePath, headless: true, args, userDataDir: scratch('profile')});
}

// Opens the page with `setup` ({args, files, keepsound}: the program's arguments, files written
// before it starts, whether the page keeps the mixer's samples) and gathers what the console
// says; `prepare(arg)` runs in the page before its own scripts. Resolves once the page has
// loaded; forget() takes the setup away from the next load. `b` may be a browser context.
export async function openpage(b, url, setup, prepare, arg, viewport) {
    const page = await b.newPage();
    await page.setViewport(viewport || {width: 960, height: 800});
    const problems = [];
    page.on('console', (m) => {
        if (m.type() === 'error') problems.push(`console: ${m.text()}`);
    });
    page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
    // (A request the page went without, or one the service worker answered while it fetched the
    // same file for its own copy, is reported as aborted: the page's own loading says when a
    // file it needs did not come.)
    page.on('requestfailed', (r) => {
        if (r.failure()?.errorText !== 'net::ERR_ABORTED') problems.push(`request failed: ${r.url()}`);
    });
    const {identifier} = await page.evaluateOnNewDocument((s) => { window.spellstackSetup = s; },
                                                          setup || {});
    if (prepare) await page.evaluateOnNewDocument(prepare, arg);
    await page.goto(url, {waitUntil: 'load'});
    return {page, problems, forget: () => page.removeScriptToEvaluateOnNewDocument(identifier)};
}

// Waits until the program has ended (its script's end, --frames, or the game quit); its exit
// status.
export async function ended(page, timeout) {
    await page.waitForFunction(() => window.spellstackStatus !== undefined,
                               {timeout, polling: 100});
    return page.evaluate(() => window.spellstackStatus);
}

// The canvas's 320 x 200 pixels as RGB bytes.
export async function canvasrgb(page) {
    const rgba = await page.evaluate(() => {
        const c = document.getElementById('screen');
        return Array.from(c.getContext('2d').getImageData(0, 0, 320, 200).data);
    });
    const rgb = Buffer.alloc(320 * 200 * 3);
    for (let p = 0; p < 320 * 200; p++)
        for (let c = 0; c < 3; c++) rgb[3 * p + c] = rgba[4 * p + c];
    return rgb;
}

// A file of the page's file system, or null.
export function pagefile(page, name) {
    return page.evaluate((n) => {
        try {
            return Array.from(FS.readFile(n));
        } catch (e) {
            return null;
        }
    }, name).then((bytes) => (bytes === null ? null : Buffer.from(bytes)));
}

// The native program, headless, on the same data with a home of its own that holds the page's
// default keys (its own "config.ini", which binds no key that forms a browser shortcut): the
// data set the page plays with. Its home directory.
export function runnative(args, home) {
    if (!fs.existsSync(path.join(home, 'config.ini')))
        fs.copyFileSync(path.join(webbuild, 'pagedata', 'config.ini'), path.join(home, 'config.ini'));
    execFileSync(native, ['--headless', '--data', data, '--home', home, ...args],
                 {stdio: ['ignore', 'ignore', 'pipe']});
    return home;
}

// The pixels of a binary PPM of 320 x 200 (the native --dump-frames pictures).
export function ppmrgb(file) {
    const bytes = fs.readFileSync(file);
    const header = '320 200\n255\n';
    const start = bytes.indexOf(header) + header.length;
    return bytes.subarray(start, start + 320 * 200 * 3);
}

export function gzipsize(file) {
    return zlib.gzipSync(fs.readFileSync(file), {level: 9}).length;
}

// Brotli at its best, with the largest window (what a server's precompressed .br would be).
export function brotlisize(file) {
    const bytes = fs.readFileSync(file);
    const p = zlib.constants;
    return zlib.brotliCompressSync(bytes, {params: {[p.BROTLI_PARAM_QUALITY]: 11,
                                                    [p.BROTLI_PARAM_LGWIN]: 24,
                                                    [p.BROTLI_PARAM_SIZE_HINT]: bytes.length}})
        .length;
}

// The samples the page's mixer gave (setup.keepsound), as the bytes of a WAV file's data.
export async function keptsound(page) {
    const base64 = await page.evaluate(() => {
        const k = Module.spellstackWeb.audio.kept();
        const bytes = new Uint8Array(k.buffer, k.byteOffset, k.byteLength);
        let text = '';
        for (let i = 0; i < bytes.length; i += 32768)
            text += String.fromCharCode.apply(null, bytes.subarray(i, i + 32768));
        return btoa(text);
    });
    return Buffer.from(base64, 'base64');
}

// The sample data of a WAV file the native program wrote (--audio-out: a 44-byte header).
export function wavdata(file) {
    return fs.readFileSync(file).subarray(44);
}

// The loudest sample of 16-bit data.
export function peak(data) {
    let p = 0;
    for (let i = 0; i + 1 < data.length; i += 2) p = Math.max(p, Math.abs(data.readInt16LE(i)));
    return p;
}

// Run in the page before its scripts (openpage's prepare): a gamepad of the standard mapping
// that the page finds through navigator.getGamepads(), played by the frame of the delivery
// point that asks (the page's pads.frame). `plan`: {connected: [[from, to]...], buttons:
// {index: [[from, to]...]}, axes: {index: [[from, to, value]...]}}, each span from its first
// frame up to (not including) its last; coming and going are the page's gamepadconnected and
// gamepaddisconnected events, sent when a poll finds the plan changed.
export function fakegamepad(plan) {
    const within = (spans, f) => (spans || []).find(([from, to]) => f >= from && f < to);
    const pad = {
        index: 0, id: 'Spellstack test pad (STANDARD GAMEPAD)', mapping: 'standard',
        connected: false, timestamp: 0, axes: [0, 0, 0, 0],
        buttons: Array.from({length: 17}, () => ({pressed: false, touched: false, value: 0})),
    };
    Object.defineProperty(navigator, 'getGamepads', {configurable: true, value: () => {
        const f = window.Module?.spellstackWeb?.pads?.frame ?? -1;
        const connected = within(plan.connected, f) !== undefined;
        if (connected !== pad.connected) {
            pad.connected = connected;
            const e = new Event(connected ? 'gamepadconnected' : 'gamepaddisconnected');
            e.gamepad = pad;
            window.dispatchEvent(e);
        }
        pad.buttons.forEach((b, i) => {
            b.pressed = b.touched = within(plan.buttons[i], f) !== undefined;
            b.value = b.pressed ? 1 : 0;
        });
        pad.axes = pad.axes.map((_, i) => within(plan.axes[i], f)?.[2] ?? 0);
        pad.timestamp = f;
        return connected ? [pad, null, null, null] : [null, null, null, null];
    }});
}

// Run in the page before its scripts (openpage's prepare): presses made at the delivery points of
// given frames, as the page's gamepad poll at each of them sees the frame (so that two runs make
// their presses at the very same points). `plan`: [[frame, how, what, down]...] in order; how
// is 'touch' (a touch control, by its data-touch name, pressed as a finger does) or 'key' (a
// key by its KeyboardEvent.code).
export function pressat(plan) {
    let next = 0;
    Object.defineProperty(navigator, 'getGamepads', {configurable: true, value: () => {
        const f = window.Module?.spellstackWeb?.pads?.frame ?? -1;
        while (next < plan.length && plan[next][0] <= f) {
            const [, how, what, down] = plan[next++];
            if (how === 'touch') {
                const button = document.querySelector(`[data-touch="${what}"]`);
                const type = down ? 'pointerdown' : 'pointerup';
                button.dispatchEvent(new PointerEvent(type, {pointerId: 7, pointerType: 'touch',
                                                             bubbles: true, cancelable: true}));
            } else {
                window.dispatchEvent(new KeyboardEvent(down ? 'keydown' : 'keyup',
                                                       {code: what, bubbles: true}));
            }
        }
        return [null, null, null, null];
    }});
}

// A phone held sideways (a touch screen, 844 x 390 CSS pixels), or upright.
export const phone = {width: 844, height: 390, isMobile: true, hasTouch: true, deviceScaleFactor: 2};
export const upright = {...phone, width: 390, height: 844};

// The page's server and the browser for the tests of a file: started before them and closed
// after (node's test runner's before and after), read through the object's fields.
export function suite(before, after) {
    const s = {server: null, chromium: null};
    before(async () => {
        s.server = await serve();
        s.chromium = await browser();
    });
    after(async () => {
        await s.chromium?.close();
        await s.server?.close();
    });
    return s;
}

// What the console and the page reported: nothing, or the test fails.
export function noproblems(problems, assert) {
    assert.deepEqual(problems, [], 'the console or the page reported errors');
}
