// The page around the game: loads the program, its WebAssembly and the first part of its data
// with the bytes of each shown as they come, keeps the home directory in the browser's storage
// (IndexedDB), lays the picture out (beside the touch controls on a touch screen), keeps every
// file of the game for a later visit without network (the service worker, sw.js) and says
// plainly what went wrong when the game cannot run, with a way to start again.
//
// Automation may set window.spellstackSetup before the page loads: {args: [...] (the program's
// arguments), files: {path: text} (written into the page's file system before the start),
// keepsound: true (every sample the mixer gives is kept, Module.spellstackWeb.audio.kept())}.
// Arguments also come from the address: index.html?args=--match%20two.
(function () {
    'use strict';
    var home = '/home/web_user/.local/share/spellstack'; // where the program keeps its files
    var canvas = document.getElementById('screen');
    var stage = document.getElementById('stage');
    var message = document.getElementById('message');
    var status = document.getElementById('status');
    var integer = document.getElementById('integer');
    var setup = window.spellstackSetup || {};
    var errors = []; // what the program said on its error output

    function say(text) { message.textContent = text; }

    // A message with links to start again: with the same address, and with the defaults.
    function sayend(text, detail, again) {
        message.textContent = text;
        if (detail) {
            var d = document.createElement('span');
            d.className = 'detail';
            d.textContent = detail;
            message.appendChild(d);
        }
        var links = document.createElement('span');
        links.className = 'detail';
        if (again) {
            var a = document.createElement('a');
            a.href = location.href;
            a.id = 'again';
            a.textContent = 'Play again';
            links.appendChild(a);
        }
        var d2 = document.createElement('a');
        d2.href = location.pathname;
        d2.id = 'defaults';
        d2.textContent = 'Start with the defaults';
        links.appendChild(d2);
        message.appendChild(links);
    }

    if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
        say('Spellstack needs WebAssembly, which this browser does not offer or has switched ' +
            'off. A current Firefox, Chrome, Edge or Safari runs it.');
        return;
    }

    // A touch screen gets the touch controls and no keyboard legend (until a key is pressed).
    var touch = window.matchMedia('(pointer: coarse)').matches;
    if (touch) document.body.classList.add('touch');
    window.addEventListener('keydown', function () { document.body.classList.add('keyboard'); },
                            {once: true});

    function args() {
        if (setup.args) return setup.args.slice();
        var given = new URLSearchParams(location.search).get('args');
        return given ? given.split(/\s+/).filter(function (a) { return a !== ''; }) : [];
    }

    // The picture as large as fits the stage beside the touch controls: 4:3 as a CRT showed it
    // (16:10 with --no-aspect), by whole multiples of the screen's pixels when asked.
    function layout() {
        var web = window.Module && window.Module.spellstackWeb;
        var shape = web ? web.shape : {aspect: true, integer: integer.checked};
        var ratio = window.devicePixelRatio || 1;
        var beside = 0;
        document.querySelectorAll('.pad').forEach(function (p) { beside += p.offsetWidth; });
        var w = Math.max(1, stage.clientWidth - beside) * ratio, h = stage.clientHeight * ratio;
        var bw = 320, bh = shape.aspect ? 240 : 200;
        var pw, ph;
        if (shape.integer) {
            var k = Math.max(1, Math.floor(Math.min(w / bw, h / bh)));
            pw = k * bw;
            ph = k * bh;
        } else if (w * bh <= h * bw) {
            pw = w;
            ph = w * bh / bw;
        } else {
            ph = h;
            pw = h * bw / bh;
        }
        canvas.style.width = pw / ratio + 'px';
        canvas.style.height = ph / ratio + 'px';
    }

    integer.checked = localStorage.getItem('spellstack.integer') === '1';
    integer.addEventListener('change', function () {
        localStorage.setItem('spellstack.integer', integer.checked ? '1' : '0');
        Module.spellstackWeb.shape.integer = integer.checked;
        layout();
        integer.blur(); // the keys go to the game again
    });
    ['fullscreen', 'touchfull'].forEach(function (id) {
        document.getElementById(id).addEventListener('click', function (e) {
            Module.spellstackWeb.togglefullscreen();
            e.currentTarget.blur();
        });
    });
    window.addEventListener('resize', layout);
    document.addEventListener('fullscreenchange', layout);
    layout();

    // The program ends by throwing emscripten's ExitStatus up its stack, which after a wait for
    // the browser is a promise's: the end of a run, not an error.
    function ended(e) {
        var what = e.reason || e.error;
        if (what && what.name === 'ExitStatus') e.preventDefault();
    }
    window.addEventListener('unhandledrejection', ended);
    window.addEventListener('error', ended);

    // Bytes as the page shows them.
    function kb(n) { return Math.round(n / 1024).toLocaleString('en') + ' KB'; }

    // The files the program needs before it starts, fetched with their bytes counted; `sizes`
    // (files.json) gives each file's whole size, whatever the server's compression.
    var what = {'spellstack.wasm': 'the program', 'spellstack.data': 'the title\'s pictures and music',
                'spellstack.js': 'the program\'s script'};
    function loadall(sizes) {
        var names = ['spellstack.wasm', 'spellstack.data'];
        var got = {}, total = 0, loaded = 0;
        names.forEach(function (n) { total += sizes[n] || 0; got[n] = 0; });
        function show(n) {
            say('Loading ' + what[n] + ': ' + kb(loaded) + ' of ' + kb(total));
        }
        return Promise.all(names.map(function (n) {
            return fetch(n).then(function (r) {
                if (!r.ok) throw new Error(n + ': ' + r.status + ' ' + r.statusText);
                // Kept on this device (the service worker answers): there is nothing to count.
                if (navigator.serviceWorker && navigator.serviceWorker.controller) {
                    say('Starting…');
                    return r.arrayBuffer();
                }
                var reader = r.body.getReader(), parts = [];
                function next() {
                    return reader.read().then(function (c) {
                        if (c.done) return new Blob(parts).arrayBuffer();
                        parts.push(c.value);
                        got[n] += c.value.length;
                        loaded += c.value.length;
                        show(n);
                        return next();
                    });
                }
                return next();
            });
        })).then(function (buffers) {
            var byname = {};
            names.forEach(function (n, i) { byname[n] = buffers[i]; });
            return byname;
        });
    }

    function start(loaded) {
        window.Module = {
            canvas: canvas,
            arguments: args(),
            spellstackKeepSound: !!setup.keepsound,
            print: function (text) { console.log(text); },
            printErr: function (text) {
                errors.push(text);
                console.warn(text);
            },
            instantiateWasm: function (imports, receive) {
                WebAssembly.instantiate(loaded['spellstack.wasm'], imports).then(function (r) {
                    receive(r.instance, r.module);
                }, function (e) {
                    say('The program could not be started (' + e + ').');
                });
                return {};
            },
            getPreloadedPackage: function (name) {
                return name === 'spellstack.data' ? loaded['spellstack.data'] : null;
            },
            spellstackLayout: function () {
                if (integer.checked) Module.spellstackWeb.shape.integer = true;
                integer.checked = Module.spellstackWeb.shape.integer;
                layout();
            },
            spellstackShown: function () { say(''); },
            spellstackLaterProgress: function (p) {
                status.textContent = 'Loading the rest of the game: ' + kb(p.loaded) + ' of ' +
                                     kb(p.total);
            },
            spellstackLaterDone: function (whole) {
                status.textContent = whole ? '' : 'The rest of the game could not be loaded: ' +
                                                  'some pictures and sounds are missing.';
                keep();
            },
            preRun: [function () {
                var files = setup.files || {};
                Object.keys(files).forEach(function (path) {
                    var dir = path.substring(0, path.lastIndexOf('/'));
                    if (dir) FS.mkdirTree(dir);
                    FS.writeFile(path, files[path]);
                });
                FS.mkdirTree(home);
                FS.mount(IDBFS, {}, home);
                Module.addRunDependency('home');
                FS.syncfs(true, function (error) {
                    if (error) console.warn('spellstack: the stored home directory cannot be ' +
                                            'read: ' + error);
                    Module.removeRunDependency('home');
                });
            }],
            onExit: function (status) {
                window.spellstackStatus = status;
                keep();
                if (Module.spellstackWeb) Module.spellstackWeb.stoplater();
                // The program's own one-line message (its options, its data), without the hint
                // that belongs to a terminal.
                var said = errors.filter(function (l) {
                    return /^spellstack: /.test(l);
                }).map(function (l) { return l.replace(/^spellstack: /, ''); });
                if (status !== 0 && said.length > 0)
                    sayend('The game cannot start: ' + said[0], 'The address asked for ' +
                           (args().join(' ') || 'nothing more') + '.', false);
                else if (status !== 0)
                    sayend('The game ended with an error (status ' + status + ').', '', true);
                else
                    sayend('Thanks for playing.', '', true);
            },
            onAbort: function (what) {
                sayend('The game stopped on an error (' + what + ').', '', true);
            },
        };
        var script = document.createElement('script');
        script.src = 'spellstack.js';
        script.onerror = function () { say('spellstack.js could not be loaded.'); };
        document.body.appendChild(script);
    }

    say('Loading…');
    fetch('files.json').then(function (r) {
        if (!r.ok) throw new Error('files.json: ' + r.status + ' ' + r.statusText);
        return r.json();
    }).then(loadall).then(start).catch(function (e) {
        sayend('The game could not be loaded (' + (e.message || e) + ').',
               navigator.onLine ? '' : 'This browser is offline.', true);
    });

    // Every file kept for a visit without network, by the service worker of this build,
    // registered once the game has loaded (so that its copy waits for the game's own loading).
    // A new build's worker takes over at once; a page that has not yet asked for the rest of
    // its data set starts again with the new build, so that its two parts come from one build.
    var kept = false;
    function keep() {
        if (kept || !('serviceWorker' in navigator) || !window.isSecureContext) return;
        kept = true;
        navigator.serviceWorker.register('sw.js').catch(function (e) {
            console.warn('spellstack: the game cannot be kept for offline play: ' + e);
        });
    }
    if ('serviceWorker' in navigator && window.isSecureContext) {
        var controlled = !!navigator.serviceWorker.controller;
        navigator.serviceWorker.addEventListener('controllerchange', function () {
            var web = window.Module && window.Module.spellstackWeb;
            if (controlled && !(web && web.later.loaded > 0))
                location.reload();
            controlled = true;
        });
        // A page kept before checks for a new build at once.
        if (controlled) keep();
    }
})();
