// The web build's figures, measured in Debian's headless Chromium, each beside its goal: the
// download (gzip and brotli, as a server would send it) before the first frame and in all, the
// first frame after a load, a CPU match's ticks per second and script time per display frame,
// with how the ticks fall on the display's frames (judder), and the sound's queue ahead of the
// speaker. Run by scripts/web --perf; the figures go into docs/performance.md. It prints and
// never fails on a figure.
import fs from 'node:fs';
import path from 'node:path';

import * as kit from './kit.mjs';

const median = (v) => {
    const s = [...v].sort((a, b) => a - b);
    return s.length === 0 ? NaN : s[Math.floor(s.length / 2)];
};
const quantile = (v, q) => {
    const s = [...v].sort((a, b) => a - b);
    return s[Math.min(s.length - 1, Math.floor(q * s.length))];
};
const line = (what, value, goal) =>
    console.log(`${what.padEnd(60)} ${String(value).padStart(18)}   goal ${goal || '-'}`);

// The download, as a server compressing with gzip or brotli would send it: what the first frame
// waits for, then the data set after it (later.zst, fetched after the first frame: packed by
// zstd already, which a server's compression leaves as it is).
const kib = (n) => `${(n / 1024).toFixed(0)} KiB`;
const mib = (n) => `${(n / 1048576).toFixed(2)} MiB`;
const mb = (n) => `${(n / 1e6).toFixed(2)} MB`;
const sizes = (names) => {
    const sum = {raw: 0, gz: 0, br: 0};
    for (const name of names) {
        const file = path.join(kit.webbuild, name);
        const size = fs.statSync(file).size, packed = kit.gzipsize(file), best = kit.brotlisize(file);
        sum.raw += size;
        sum.gz += Math.min(size, packed);
        sum.br += Math.min(size, best);
        line(`download: ${name} (${kib(size)} as is), gzip / brotli`,
             `${kib(packed)} / ${kib(best)}`, '');
    }
    return sum;
};
const first = sizes(['index.html', 'page.js', 'files.json', 'spellstack.js', 'spellstack.wasm',
                     'spellstack.data', 'later.json']);
line(`download before the first frame (${mib(first.raw)} as is), gzip / brotli`,
     `${mb(first.gz)} / ${mb(first.br)}`, '<= 1 MB');
const laterpart = sizes(['later.zst']);
const rest = sizes(['sw.js', 'manifest.webmanifest', 'icons/spellstack-64.png',
                    'icons/spellstack-128.png', 'icons/spellstack-256.png', 'icons/spellstack.svg']);
const all = {gz: first.gz + laterpart.gz + rest.gz, br: first.br + laterpart.br + rest.br,
             raw: first.raw + laterpart.raw + rest.raw};
line(`download in all (${mib(all.raw)} as is), gzip / brotli`, `${mb(all.gz)} / ${mb(all.br)}`,
     '<= 3 MB');

const server = await kit.serve();
const chromium = await kit.browser();

// The first frame: from the start of the navigation and from the load event, over fresh loads.
const fromstart = [], fromload = [];
for (let i = 0; i < 7; i++) {
    const {page} = await kit.openpage(chromium, server.url, {});
    await page.waitForFunction(() => window.Module?.spellstackWeb?.stats.firstframe > 0);
    const [first, load] = await page.evaluate(() => [
        Module.spellstackWeb.stats.firstframe,
        performance.getEntriesByType('navigation')[0].loadEventStart,
    ]);
    fromstart.push(first);
    fromload.push(first - load);
    await page.close();
}
line('first frame after the navigation starts (median)', `${median(fromstart).toFixed(0)} ms`,
     '');
line('first frame after the load event (median)', `${median(fromload).toFixed(0)} ms`, '<= 1 s');

// A CPU match, both boards played by the CPU, for 20 s of display frames, its sound started by
// a click (the game takes no notice of the mouse).
const seconds = 20;
const {page} = await kit.openpage(chromium, server.url, {
    args: ['--match', 'demo', '--level', '12', '--frames', String(70 * (seconds + 2))],
});
await page.waitForFunction(() => window.Module?.spellstackWeb?.stats.firstframe > 0);
await page.mouse.click(300, 300);
await kit.ended(page, (seconds + 30) * 1000);
const stats = await page.evaluate(() => Module.spellstackWeb.stats);
const later = await page.evaluate(() => Module.spellstackWeb.later);
const sound = await page.evaluate(() => {
    const a = Module.spellstackWeb.audio;
    return {...a.stats, rate: a.context?.sampleRate, base: a.context?.baseLatency,
            output: a.context?.outputLatency};
});
// The first second (loading the match) left out.
const from = stats.times.findIndex((t) => t - stats.times[0] >= 1000);
const ticks = stats.ticks.slice(from), busy = stats.busy.slice(from);
const times = stats.times.slice(from);
const elapsed = (times[times.length - 1] - times[0]) / 1000;
const run = ticks.slice(0, -1).reduce((a, b) => a + b, 0);
const period = median(times.slice(1).map((t, i) => t - times[i]));
// (A quick start's match reads its files before its first frame, so they are waited for then.)
line('the data set after the first frame: all there, from the first frame',
     `${(later.done - stats.firstframe).toFixed(0)} ms`, '');
line(`match: ticks per second (display at ${(1000 / period).toFixed(1)} Hz)`,
     (run / elapsed).toFixed(2), '70');
line('match: script time per display frame, median', `${median(busy).toFixed(2)} ms`, '');
line('match: script time per display frame, 99th pct', `${quantile(busy, 0.99).toFixed(2)} ms`,
     '');
line('match: script time of the busiest frame', `${Math.max(...busy).toFixed(2)} ms`, '<= 2 ms');
const count = (n) => ticks.filter((k) => k === n).length;
line('match: display frames showing 0 / 1 / 2 / 3+ ticks',
     `${count(0)} / ${count(1)} / ${count(2)} / ${ticks.filter((k) => k >= 3).length}`, '');
// At 60 Hz the least judder is one frame of two ticks in every six, evenly spaced.
const gaps = [];
let last = -1;
ticks.forEach((k, i) => {
    if (k < 2) return;
    if (last >= 0) gaps.push(i - last);
    last = i;
});
line('match: display frames between two-tick frames', gaps.length === 0 ? '-' :
         `${Math.min(...gaps)}..${Math.max(...gaps)}`, '6..6 at 60 Hz');

// The sound: the queue the worklet plays from (its reports over the match, the start left out),
// which is the delay from a tick's sound to the speaker before the browser's own.
const ms = (frames) => `${(1000 * frames / sound.rate).toFixed(1)} ms`;
const queued = sound.queued.slice(Math.floor(sound.queued.length / 20));
line(`sound: queue ahead of the speaker, median / least (${sound.rate} Hz)`,
     `${ms(median(queued))} / ${ms(Math.min(...queued))}`, '');
line('sound: the browser\'s own delay after it (base / output latency)',
     `${(1000 * sound.base).toFixed(1)} / ${(1000 * sound.output).toFixed(1)} ms`, '');
const beyond = sound.adjustments.filter((a) => a[1] > 0), short = sound.adjustments.filter((a) => a[1] < 0);
line('sound: underruns; mixed beyond / short of the virtual clock',
     `${sound.underruns}; ${beyond.length} / ${short.length}`, '0; -');

await chromium.close();
await server.close();
