// The JavaScript half of the web page's backend (src/platform/host_web.cpp calls it through
// EM_JS). Built into spellstack.js ahead of the program (--pre-js), so it sees Module and FS.
//
// The page (index.html, page.js) gives Module.canvas, and may give Module.spellstackLayout(),
// called whenever the picture's shape or size should be worked out again.
Module.spellstackWeb = (function () {
    'use strict';
    var usages = {};   // KeyboardEvent.code -> the key's USB usage, as the native window names it
    // Key events for the program: usage * 4 + 0 (down), 1 (auto-repeat) or 2 (up); -2: focus lost.
    // The program's key steps (host_keys) make them the bytes the game receives.
    var queue = [];
    var context = null, image = null;
    var shape = {aspect: true, integer: false};
    var syncing = false, again = false, waiters = [];
    // What the page measures for its figures: per display frame, its timestamp, the ticks run
    // after it and the script time they took (until the wait for the next frame).
    var stats = {firstframe: 0, frames: 0, ticks: [], busy: [], times: []};
    var resumed = 0, busy = 0; // when the program last got its turn; its time since the last frame
    var frametime = 0;         // the last display frame's timestamp
    // Keys the browser keeps: reload and its own fullscreen.
    var browserkeys = {F5: true, F11: true};

    function keyevent(e, action) {
        var usage = usages[e.code];
        if (usage === undefined) return;
        if (!browserkeys[e.code]) e.preventDefault();
        queue.push(usage * 4 + action);
    }

    function keydown(e) {
        // The browser lets a page go fullscreen only inside the key's own event; the program's
        // key steps see the same Alt+Enter and keep both keys from the game.
        if ((e.code === 'Enter' || e.code === 'NumpadEnter') && e.altKey && !e.repeat)
            Module.spellstackWeb.togglefullscreen();
        keyevent(e, e.repeat ? 1 : 0);
    }
    function keyup(e) { keyevent(e, 2); }
    function focuslost() { queue.push(-2); }

    // A copy lists the files at its start and reads them after the storage answers; a file the
    // game removed meanwhile (its "temp.xxx") fails that copy, and a fresh one is made.
    function nextsync(tries) {
        syncing = true;
        FS.syncfs(false, function (error) {
            syncing = false;
            if (error && tries < 3) {
                nextsync(tries + 1);
                return;
            }
            if (error) console.warn('spellstack: the home directory could not be stored: ' + error);
            if (again) {
                again = false;
                nextsync(0);
                return;
            }
            var w = waiters;
            waiters = [];
            w.forEach(function (resolve) { resolve(); });
        });
    }

    return {
        stats: stats,
        shape: shape,

        mapkey: function (browser, usage) { usages[browser] = usage; },

        open: function (aspect, integer) {
            shape.aspect = !!aspect;
            shape.integer = shape.integer || !!integer;
            context = Module.canvas.getContext('2d', {alpha: false});
            image = context.createImageData(320, 200);
            window.addEventListener('keydown', keydown);
            window.addEventListener('keyup', keyup);
            window.addEventListener('blur', focuslost);
            document.addEventListener('visibilitychange', function () {
                if (document.hidden) focuslost();
            });
            if (Module.spellstackLayout) Module.spellstackLayout();
        },

        // The options screen changed the picture's shape.
        reshape: function (aspect, integer) {
            shape.aspect = !!aspect;
            shape.integer = !!integer;
            if (Module.spellstackLayout) Module.spellstackLayout();
        },

        draw: function (pointer) {
            image.data.set(HEAPU8.subarray(pointer, pointer + 320 * 200 * 4));
            context.putImageData(image, 0, 0);
            if (stats.firstframe === 0) {
                stats.firstframe = performance.now();
                if (Module.spellstackShown) Module.spellstackShown();
            }
        },

        nextkey: function () { return queue.length > 0 ? queue.shift() : -1; },
        now: function () { return performance.now(); },

        // Resolves at the next display frame with its timestamp.
        nextframe: function (ticks) {
            if (resumed > 0) {
                busy += performance.now() - resumed;
                stats.busy.push(busy);
                stats.ticks.push(ticks);
                stats.times.push(frametime);
                stats.frames++;
                if (stats.busy.length > 20000) {
                    stats.busy.splice(0, 10000);
                    stats.ticks.splice(0, 10000);
                    stats.times.splice(0, 10000);
                }
            }
            busy = 0;
            return new Promise(function (resolve) {
                requestAnimationFrame(function (t) {
                    resumed = performance.now();
                    frametime = t;
                    resolve(t);
                });
            });
        },

        sleep: function (ms) {
            if (resumed > 0) busy += performance.now() - resumed;
            return new Promise(function (resolve) {
                setTimeout(function () {
                    resumed = performance.now();
                    resolve();
                }, ms);
            });
        },

        // Copies the home directory into the browser's storage (IndexedDB); one copy at a time,
        // and one more after it when something changed meanwhile.
        sync: function () {
            if (syncing) again = true;
            else nextsync(0);
        },

        // Resolves when every change so far is stored.
        synced: function () {
            if (!syncing) return Promise.resolve();
            return new Promise(function (resolve) { waiters.push(resolve); });
        },

        // Offers a file of the page's file system as a download.
        offer: function (path, name) {
            var bytes = FS.readFile(path);
            var url = URL.createObjectURL(new Blob([bytes], {type: 'image/x-pcx'}));
            var a = document.createElement('a');
            a.href = url;
            a.download = name;
            document.body.appendChild(a);
            a.click();
            a.remove();
            setTimeout(function () { URL.revokeObjectURL(url); }, 10000);
        },

        togglefullscreen: function () {
            if (document.fullscreenElement) document.exitFullscreen();
            else Module.canvas.parentElement.requestFullscreen().catch(function () {});
        },
    };
})();
