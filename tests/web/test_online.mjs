// The page as an online client, in Debian's headless Chromium: spellstack-server (the native
// build's) on the loopback address, with a scratch state directory, any free port and a high
// message rate, serves the web build itself (--web) and the game's WebSocket at /online. A page
// it served (which takes its server from the address that served it) and a headless desktop
// game quick-match each other through it and end with the same result and the same state hash
// for every frame; a page from another server of files, told the game's server by ?server=,
// watches a match between two headless desktop games, its frames' hashes are the players', and
// the key it proved itself with is there again after a reload. A server nobody runs and a
// direct network game get their plain messages. The console says no error. Everything is
// stopped at the end. Run by scripts/web --test.
import assert from 'node:assert/strict';
import {spawn} from 'node:child_process';
import dgram from 'node:dgram';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import {after, before, test} from 'node:test';

import * as kit from './kit.mjs';

const noproblems = (problems) => kit.noproblems(problems, assert);
const serverprogram = path.join(path.dirname(kit.native), 'spellstack-server');

// A program run with a bound on its time: its exit status (or the signal that ended it), its
// output and its errors. `kill()` ends it early.
function run(program, args, seconds) {
    const child = spawn(program, args, {stdio: ['ignore', 'pipe', 'pipe']});
    let out = '', err = '';
    child.stdout.on('data', (d) => { out += d; });
    child.stderr.on('data', (d) => { err += d; });
    const timer = setTimeout(() => child.kill('SIGKILL'), seconds * 1000);
    const done = new Promise((resolve) => {
        child.on('close', (status, signal) => {
            clearTimeout(timer);
            resolve({status: status ?? signal, out, err});
        });
    });
    return {child, done, output: () => out + err, kill: () => child.kill('SIGTERM')};
}

// The server on 127.0.0.1, any free port, serving the web build; resolves with its port once
// it says it listens.
async function startserver() {
    const state = kit.scratch('serverstate');
    const s = run(serverprogram, ['--state', state, '--port', '0', '--listen', '127.0.0.1',
                                  '--data', kit.data, '--rate', '100000', '--web', kit.webbuild],
                  600);
    for (let i = 0; i < 400; i++) {
        const m = s.output().match(/ listening on \S+, UDP and TCP port (\d+)\n/);
        if (m) return {...s, port: Number(m[1])};
        if (s.child.exitCode !== null) break;
        await new Promise((r) => setTimeout(r, 50));
    }
    s.child.kill('SIGKILL');
    throw new Error(`the server did not say it listens: ${s.output()}`);
}

// A headless desktop game online, its own home, its frames' state hashes in its home's
// hashes.txt.
function desktop(name, port, args) {
    const home = kit.scratch(`home-${name}`);
    const game = run(kit.native, ['--headless', '--data', kit.data, '--home', home, '--server',
                                  `127.0.0.1:${port}`, ...args, '--name', name, '--hash-ticks',
                                  path.join(home, 'hashes.txt')],
                     90);
    return {...game, hashes: () => fs.readFileSync(path.join(home, 'hashes.txt'), 'utf8')};
}

// A UDP relay on the loopback address between one game and the server that holds every
// datagram for `ms` milliseconds each way, so that a match between headless games lasts long
// enough to be watched from its middle.
function slowrelay(serverport, ms) {
    const outside = dgram.createSocket('udp4'), inside = dgram.createSocket('udp4');
    let game = null;
    outside.on('message', (d, from) => {
        game = from;
        setTimeout(() => inside.send(d, serverport, '127.0.0.1'), ms);
    });
    inside.on('message', (d) => {
        if (game) setTimeout(() => outside.send(d, game.port, game.address), ms);
    });
    return new Promise((resolve) => {
        inside.bind(0, '127.0.0.1', () => outside.bind(0, '127.0.0.1', () => resolve({
            port: outside.address().port,
            close: () => { outside.close(); inside.close(); },
        })));
    });
}

// The result line a run prints ("demo: winner ...").
const resultline = (text) => text.match(/^demo: .*$/m)?.[0];

// The game's server, a plain server of the page's files, the browser; the key the quick match's
// page made.
const s = {server: null, files: null, chromium: null, firstkey: null};
before(async () => {
    s.server = await startserver();
    s.files = await kit.serve();
    s.chromium = await kit.browser();
});
after(async () => {
    await s.chromium?.close();
    await s.files?.close();
    if (s.server) {
        s.server.kill();
        const {status} = await s.server.done;
        assert.equal(status, 0, `the server did not end well: ${s.server.output()}`);
    }
});

test('a page and a desktop game quick-match through the server and play the same match',
     async () => {
    // The page headless: the match is played as fast as the two sides can, not at 70 frames a
    // second, and the page's frames are no part of the network match's states.
    const url = `http://127.0.0.1:${s.server.port}/`;
    const {page, problems} = await kit.openpage(s.chromium, url, {
        args: ['--headless', '--online', 'quick', '--match', 'cpu', '--name', 'WebQuick',
               '--hash-ticks', '/tmp/hashes.txt'],
    });
    const said = [];
    page.on('console', (m) => said.push(m.text()));
    const game = desktop('DeskQuick', s.server.port, ['--online', 'quick', '--match', 'cpu']);
    assert.equal(await kit.ended(page, 60000), 0, 'the page did not play its match');
    const played = await game.done;
    assert.equal(played.status, 0, played.err);
    const hashes = (await kit.pagefile(page, '/tmp/hashes.txt')).toString();
    const expected = game.hashes();
    assert.ok(expected.split('\n').length > 1000, 'the desktop game played a whole match');
    assert.equal(hashes, expected, 'the page and the desktop game played other frames');
    assert.ok(resultline(played.out), played.out);
    assert.equal(resultline(said.join('\n')), resultline(played.out), 'the results differ');
    assert.match(played.out, /against WebQuick: played, (won|lost)/);
    assert.match(said.join('\n'), /online: match \d+ \(ranked\) against DeskQuick: played/);
    s.firstkey = await kit.pagefile(page, `${kit.pagehome}/online.key`);
    noproblems(problems);
    await page.close();
});

test('a page watches a match between two desktop games and sees its every frame', async () => {
    const relays = [await slowrelay(s.server.port, 15), await slowrelay(s.server.port, 15)];
    try {
        const a = desktop('DeskOne', relays[0].port, ['--online', 'quick', '--match', 'cpu']);
        const b = desktop('DeskTwo', relays[1].port, ['--online', 'quick', '--match', 'cpu']);
        // Watched once the server has the match under way (its figures count it).
        let live = false;
        for (let i = 0; i < 200 && !live; i++) {
            const reply = await fetch(`http://127.0.0.1:${s.server.port}/metrics`);
            live = /^spellstack_matches 1$/m.test(await reply.text());
            if (!live) await new Promise((r) => setTimeout(r, 50));
        }
        assert.ok(live, 'the two desktop games began no match');
        // This page comes from another server of files: ?server= names the game's server.
        const url = `${s.files.url}?server=127.0.0.1:${s.server.port}`;
        const {page, problems, forget} = await kit.openpage(s.chromium, url, {
            args: ['--online', 'watch', 'DeskOne', '--name', 'WebWatch', '--hash-ticks',
                   '/tmp/watched.txt'],
        });
        const [pa, pb] = [await a.done, await b.done];
        assert.equal(pa.status, 0, pa.err);
        assert.equal(pb.status, 0, pb.err);
        assert.equal(resultline(pa.out), resultline(pb.out));
        assert.equal(await kit.ended(page, 60000), 0, 'the page did not watch the match');
        const watched = (await kit.pagefile(page, '/tmp/watched.txt')).toString();
        assert.equal(a.hashes(), b.hashes());
        assert.ok(watched.split('\n').length > 1000, 'the page watched a whole match');
        assert.equal(watched, a.hashes(), "the page's frames are not the players'");
        // The key the page made to prove itself is kept in the browser's storage: reloaded,
        // the page has the same one.
        await page.evaluate(() => Module.spellstackWeb.synced());
        const key = await kit.pagefile(page, `${kit.pagehome}/online.key`);
        assert.equal(key?.length, 42);
        assert.equal(key.subarray(0, 8).toString(), 'SPELLKEY');
        // Another origin's page is another player: its key's seed came from the browser's
        // random source, not from anything the two pages share.
        assert.equal(s.firstkey?.length, 42);
        assert.notDeepEqual(key.subarray(10), s.firstkey.subarray(10));
        await forget();
        await page.reload({waitUntil: 'load'});
        await page.waitForFunction(() => window.Module?.spellstackWeb?.stats.firstframe > 0);
        assert.deepEqual(await kit.pagefile(page, `${kit.pagehome}/online.key`), key);
        noproblems(problems);
        await page.close();
    } finally {
        for (const r of relays) r.close();
    }
});

test('the page says plainly what it cannot reach or cannot do', async () => {
    // A port nobody answers on (one just let go of): the browser itself reports the failed
    // WebSocket on its console, the one error expected there.
    const nobody = await new Promise((resolve) => {
        const t = net.createServer().listen(0, '127.0.0.1', () => {
            const {port} = t.address();
            t.close(() => resolve(port));
        });
    });
    const at = `127\\.0\\.0\\.1:${nobody}`;
    const cases = [
        {what: 'a server nobody runs', address: `?server=127.0.0.1:${nobody}`,
         args: ['--online', 'quick', '--match', 'cpu'],
         says: new RegExp(`^spellstack: online: .*no server answers at ${at}$`, 'm'),
         expected: new RegExp(`WebSocket connection to 'ws://${at}/online' failed`)},
        {what: 'a direct network game', address: '',
         args: ['--join', `127.0.0.1:${s.server.port}`, '--match', 'cpu'],
         says: /a direct network game needs the installed game/, expected: null},
    ];
    for (const c of cases) {
        const {page, problems} = await kit.openpage(s.chromium, `${s.files.url}${c.address}`, {
            args: ['--headless', ...c.args],
        });
        const said = [];
        page.on('console', (m) => said.push(m.text()));
        assert.equal(await kit.ended(page, 30000), 1, c.what);
        assert.match(said.join('\n'), c.says, c.what);
        noproblems(problems.filter((p) => !(c.expected && c.expected.test(p))));
        await page.close();
    }
});
