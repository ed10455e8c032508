// The page around the game: loads spellstack.js (the program, its WebAssembly and its data),
// keeps the home directory in the browser's storage (IndexedDB), lays the picture out and says
// plainly what went wrong when the game cannot run.
//
// Automation may set window.spellstackSetup before the page loads: {args: [...] (the program's
// arguments), files: {path: text} (written into the page's file system before the start)}.
// Arguments also come from the address: index.html?args=--match%20two.
(function () {
    'use strict';
    var home = '/home/web_user/.local/share/spellstack'; // where the program keeps its files
    var canvas = document.getElementById('screen');
    var stage = document.getElementById('stage');
    var message = document.getElementById('message');
    var integer = document.getElementById('integer');
    var setup = window.spellstackSetup || {};

    function say(text) { message.textContent = text; }

    if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
        say('Spellstack needs WebAssembly, which this browser does not offer or has switched ' +
            'off. A current Firefox, Chrome, Edge or Safari runs it.');
        return;
    }

    function args() {
        if (setup.args) return setup.args.slice();
        var given = new URLSearchParams(location.search).get('args');
        return given ? given.split(/\s+/).filter(function (a) { return a !== ''; }) : [];
    }

    // The picture as large as fits the stage: 4:3 as a CRT showed it (16:10 with --no-aspect),
    // by whole multiples of the screen's pixels when asked.
    function layout() {
        var shape = Module.spellstackWeb.shape;
        var ratio = window.devicePixelRatio || 1;
        var w = stage.clientWidth * ratio, h = stage.clientHeight * ratio;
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
    document.getElementById('fullscreen').addEventListener('click', function (e) {
        Module.spellstackWeb.togglefullscreen();
        e.target.blur();
    });
    window.addEventListener('resize', function () { if (window.Module.spellstackWeb) layout(); });
    document.addEventListener('fullscreenchange', layout);

    // The program ends by throwing emscripten's ExitStatus up its stack, which after a wait for
    // the browser is a promise's: the end of a run, not an error.
    function ended(e) {
        var what = e.reason || e.error;
        if (what && what.name === 'ExitStatus') e.preventDefault();
    }
    window.addEventListener('unhandledrejection', ended);
    window.addEventListener('error', ended);

    window.Module = {
        canvas: canvas,
        arguments: args(),
        print: function (text) { console.log(text); },
        printErr: function (text) { console.warn(text); },
        spellstackLayout: function () {
            if (integer.checked) Module.spellstackWeb.shape.integer = true;
            integer.checked = Module.spellstackWeb.shape.integer;
            layout();
        },
        spellstackShown: function () { say(''); },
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
                if (error) console.warn('spellstack: the stored home directory cannot be read: ' +
                                        error);
                Module.removeRunDependency('home');
            });
        }],
        onExit: function (status) {
            window.spellstackStatus = status;
            say('The game has ended. Reload the page to play again.');
        },
        onAbort: function (what) {
            say('The game stopped on an error (' + what + '). Reload the page to start again.');
        },
    };
    var script = document.createElement('script');
    script.src = 'spellstack.js';
    script.onerror = function () { say('spellstack.js could not be loaded.'); };
    document.body.appendChild(script);
})();
