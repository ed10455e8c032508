// The JavaScript half of the web page's backend (src/platform/host_web.cpp calls it through
// EM_JS). Built into spellstack.js ahead of the program (--pre-js), so it sees Module and FS.
//
// The page (index.html, page.js) gives Module.canvas, and may give Module.spellstackLayout(),
// called whenever the picture's shape or size should be worked out again. The sound
// (host_webaudio.cpp), the pads (host_padweb.cpp) and the data set's second part have their
// own parts below.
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

    // The browser lets a page sound only from a key press or a click; some presses (a modifier
    // key's) it counts only after their own events.
    function wakesound() {
        var audio = Module.spellstackWeb.audio;
        audio.start();
        if (audio.context === null) setTimeout(function () { audio.start(); }, 0);
    }
    function keydown(e) {
        keyboardseen = true;
        wakesound();
        // The browser lets a page go fullscreen only inside the key's own event; the program's
        // key steps see the same Alt+Enter and keep both keys from the game.
        if ((e.code === 'Enter' || e.code === 'NumpadEnter') && e.altKey && !e.repeat)
            Module.spellstackWeb.togglefullscreen();
        keyevent(e, e.repeat ? 1 : 0);
    }
    function keyup(e) {
        wakesound();
        keyevent(e, 2);
    }
    function focuslost() { queue.push(-2); }

    // The touch controls (the page's elements with a data-touch attribute, named as in this
    // list, the order of host_web.cpp's): a press and a release each, queued as a key's are.
    var touchnames = ['left', 'right', 'up', 'down', 'turnup', 'turndown', 'drop', 'spell1',
                      'spell2', 'spell3', 'spell4', 'spell5', 'pause', 'ok', 'back'];
    var touchbase = 100000;
    var keyboardseen = false;
    function touchcontrols() {
        document.querySelectorAll('[data-touch]').forEach(function (button) {
            var control = touchnames.indexOf(button.getAttribute('data-touch'));
            if (control < 0) return;
            var held = {}; // the pointers holding it
            function down(e) {
                e.preventDefault();
                wakesound();
                if (Object.keys(held).length === 0) queue.push(touchbase + control * 4);
                held[e.pointerId] = true;
                button.classList.add('held');
                if (button.setPointerCapture) {
                    try { button.setPointerCapture(e.pointerId); } catch (x) { /* synthetic */ }
                }
            }
            function up(e) {
                if (!held[e.pointerId]) return;
                delete held[e.pointerId];
                if (Object.keys(held).length > 0) return;
                queue.push(touchbase + control * 4 + 2);
                button.classList.remove('held');
            }
            button.addEventListener('pointerdown', down);
            button.addEventListener('pointerup', up);
            button.addEventListener('pointercancel', up);
            button.addEventListener('lostpointercapture', up);
            button.addEventListener('contextmenu', function (e) { e.preventDefault(); });
        });
    }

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
            window.addEventListener('pointerdown', function () { Module.spellstackWeb.audio.start(); });
            window.addEventListener('blur', focuslost);
            document.addEventListener('visibilitychange', function () {
                if (document.hidden) focuslost();
            });
            touchcontrols();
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
                Module.spellstackWeb.fetchlater();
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

        // Fullscreen takes the whole keyboard where the browser lets it (the Keyboard Lock
        // API): Ctrl+W and the like reach the game there, and a long press of Esc leaves.
        togglefullscreen: function () {
            if (document.fullscreenElement) {
                document.exitFullscreen();
                return;
            }
            Module.canvas.parentElement.requestFullscreen().then(function () {
                if (navigator.keyboard && navigator.keyboard.lock)
                    return navigator.keyboard.lock();
            }).catch(function () {});
        },

        // A touch screen, and no key of a keyboard pressed so far.
        touchonly: function () {
            return !keyboardseen && window.matchMedia('(pointer: coarse)').matches;
        },
    };
})();

// The sound (src/platform/host_webaudio.cpp): the mixer's samples, posted from the main thread,
// played from a queue by an AudioWorklet node (where the page is not a secure context and has
// no AudioWorklet, by a ScriptProcessorNode on the main thread). The AudioContext is made at
// the first key press or click, since a browser lets a page sound only after one; before that
// the samples go nowhere.
Module.spellstackWeb.audio = (function () {
    'use strict';
    // The queue of 16-bit stereo samples the speaker plays from, after `lead` frames of silence;
    // silence when it runs dry (an underrun, once it has played a sample). Until its first
    // sample is played, nothing has been heard: the lead may grow (the sound starts later), or
    // the queue be cut from its front, lead first (it starts sooner, and further into the
    // mixer's samples). `played` counts every frame that left it, cut ones too.
    function makequeue() {
        return {
            chunks: [], offset: 0, lead: 0, held: 0, played: 0, underruns: 0, playing: false,
            push: function (samples) {
                this.chunks.push(samples);
                this.held += samples.length / 2;
            },
            wait: function (frames) {
                if (this.playing) return;
                if (frames >= 0) {
                    this.lead += frames;
                    this.held += frames;
                    return;
                }
                var cut = Math.min(-frames, this.held), k = Math.min(cut, this.lead);
                this.lead -= k;
                while (k < cut) {
                    var left = this.chunks[0].length / 2 - this.offset, take = Math.min(left, cut - k);
                    k += take;
                    this.offset += take;
                    if (take === left) {
                        this.chunks.shift();
                        this.offset = 0;
                    }
                }
                this.held -= cut;
                this.played += cut;
            },
            pull: function (left, right) {
                var n = left.length, k = Math.min(n, this.lead);
                left.fill(0, 0, k);
                right.fill(0, 0, k);
                this.lead -= k;
                var start = k;
                while (k < n && this.chunks.length > 0) {
                    var c = this.chunks[0];
                    var take = Math.min(n - k, c.length / 2 - this.offset);
                    for (var i = 0, at = 2 * this.offset; i < take; i++, at += 2) {
                        left[k + i] = c[at] / 32768;
                        right[k + i] = c[at + 1] / 32768;
                    }
                    k += take;
                    this.offset += take;
                    if (2 * this.offset === c.length) {
                        this.chunks.shift();
                        this.offset = 0;
                    }
                }
                if (k > start) this.playing = true;
                if (k < n) {
                    left.fill(0, k);
                    right.fill(0, k);
                    if (this.playing) this.underruns++;
                }
                this.held -= k;
                this.played += k;
            },
        };
    }
    // The worklet's side (its source is this function's text): it reports what it played every
    // two render quanta, and every quantum while it holds less than `urgent` frames.
    function worklet(makequeue) {
        class SpellstackOutput extends AudioWorkletProcessor {
            constructor(options) {
                super();
                this.queue = makequeue();
                this.urgent = options.processorOptions.urgent;
                this.quanta = 0;
                this.port.onmessage = (e) => {
                    if (e.data.wait) this.queue.wait(e.data.wait);
                    else this.queue.push(e.data);
                };
            }
            process(inputs, outputs) {
                const q = this.queue;
                q.pull(outputs[0][0], outputs[0][1]);
                if (++this.quanta % 2 === 0 || q.held < this.urgent)
                    this.port.postMessage({played: q.played, underruns: q.underruns, playing: q.playing});
                return true;
            }
        }
        registerProcessor('spellstack-output', SpellstackOutput);
    }

    var rate = 0, keep = 0;
    // The output starts with `leadms` of silence. Over most of it the queue's least is measured
    // (the device's first fill, the display frames' swing), and `decidems` before its end the
    // queue is cut by what that least has above `keep`: the queue's lows are where the mixer
    // wants them from the first sample on.
    var leadms = 120, decidems = 40, lead = 0, least = Infinity, decided = false;
    var context = null, node = null, direct = null; // direct: the ScriptProcessorNode's queue
    var ready = false, closed = false, playing = false; // playing: a sample was played
    var posted = 0, played = 0; // frames posted to the queue, and played from it
    var mixed = 0;              // frames the mixer gave, posted or not
    var kept = Module.spellstackKeepSound ? [] : null;
    // What the page measures: the queue's frames at each report, the underruns, and where the
    // mixer left the virtual clock (at its mixed frame, by how many frames: + beyond, - short).
    var stats = {started: 0, underruns: 0, queued: [], adjustments: []};

    function report(played_, underruns, playing_) {
        if (closed) return;
        played = played_;
        playing = playing_;
        stats.underruns = underruns;
        var queued = Module.spellstackWeb.audio.queued();
        if (stats.queued.length < 200000) stats.queued.push(queued);
        if (!playing && !decided) {
            least = Math.min(least, queued);
            if (played >= lead - rate * decidems / 1000) {
                decided = true;
                if (least > keep) wait(keep - least);
            }
        }
        Module._webaudio_feed();
    }

    function connect() {
        if (closed) return;
        if (direct === null) {
            node = new AudioWorkletNode(context, 'spellstack-output', {
                numberOfInputs: 0,
                outputChannelCount: [2],
                processorOptions: {urgent: 3 * 128},
            });
            node.port.onmessage = function (e) {
                report(e.data.played, e.data.underruns, e.data.playing);
            };
        } else {
            node = context.createScriptProcessor(1024, 0, 2);
            node.onaudioprocess = function (e) {
                direct.pull(e.outputBuffer.getChannelData(0), e.outputBuffer.getChannelData(1));
                report(direct.played, direct.underruns, direct.playing);
            };
        }
        posted = played = 0;
        lead = Math.round(rate * leadms / 1000);
        wait(lead);
        node.connect(context.destination);
        ready = true;
        stats.started = performance.now();
    }

    // Silence ahead of the first sample: the output starts that much later (or, cut, sooner).
    function wait(frames) {
        if (direct !== null) direct.wait(frames);
        else node.port.postMessage({wait: frames});
        if (frames > 0) posted += frames;
    }

    document.addEventListener('visibilitychange', function () {
        if (!ready || closed) return;
        (document.hidden ? context.suspend() : context.resume()).catch(function () {});
    });

    return {
        stats: stats,
        get context() { return context; },
        get node() { return node; },

        // The rate the mixer is to give (the context is made at that rate), or 0: no Web Audio;
        // the frames the queue's lows are to keep.
        open: function (r, keepframes) {
            if (typeof AudioContext !== 'function') return 0;
            rate = r;
            keep = keepframes;
            return r;
        },

        // From a key press or a click: the output starts, once.
        start: function () {
            if (context !== null || rate === 0 || closed) return;
            // (Once the page has had a press at all: a modifier key counts only after its events.)
            if (navigator.userActivation && !navigator.userActivation.hasBeenActive) return;
            try {
                context = new AudioContext({sampleRate: rate, latencyHint: 'interactive'});
            } catch (e) {
                console.warn('spellstack: no sound: ' + e);
                rate = 0;
                return;
            }
            context.resume().catch(function () {}); // some browsers make it suspended even so
            if (!context.audioWorklet) {
                direct = makequeue();
                connect();
                return;
            }
            var source = '(' + worklet.toString() + ')(' + makequeue.toString() + ');';
            var url = URL.createObjectURL(new Blob([source], {type: 'text/javascript'}));
            context.audioWorklet.addModule(url).then(connect, function (e) {
                console.warn('spellstack: no sound: ' + e);
            }).finally(function () { URL.revokeObjectURL(url); });
        },

        // Frames in the queue now, beyond what one pull of the speaker takes past a render
        // quantum (the ScriptProcessorNode takes 1024 frames at a time, the worklet 128), 0 when
        // the next pull would take more than is there; -1 only while it does not play (not
        // started, or the page away), when nothing is posted.
        queued: function () {
            if (!ready || closed || context.state !== 'running') return -1;
            return Math.max(0, posted - played - (direct !== null ? 1024 - 128 : 0));
        },

        post: function (pointer, frames, beyond) {
            var samples = HEAP16.slice(pointer >> 1, (pointer >> 1) + 2 * frames);
            if (kept !== null) kept.push(samples.slice());
            if (beyond) stats.adjustments.push([mixed, frames, performance.now()]);
            mixed += frames;
            if (this.queued() < 0) return;
            if (direct !== null) direct.push(samples);
            else node.port.postMessage(samples, [samples.buffer]);
            posted += frames;
        },

        heldback: function (frames) { stats.adjustments.push([mixed, -frames, performance.now()]); },

        // The queue runs low: before its first sample the output starts later (true: done);
        // after it, the mixer has to go on beyond the virtual clock (false).
        later: function (frames) {
            if (playing) return 0;
            wait(frames);
            return 1;
        },
        underruns: function () { return stats.underruns; },

        close: function () {
            closed = true;
            if (node !== null) node.disconnect();
            if (context !== null) context.close().catch(function () {});
        },

        // Every sample the mixer gave, when the page was asked to keep them
        // (Module.spellstackKeepSound): 16-bit stereo, in order.
        kept: function () {
            var all = new Int16Array(2 * mixed), at = 0;
            (kept || []).forEach(function (k) {
                all.set(k, at);
                at += k.length;
            });
            return all.subarray(0, at);
        },
    };
})();

// The pads (src/platform/host_padweb.cpp): the gamepads the page hears of, and their state at
// each delivery point.
Module.spellstackWeb.pads = (function () {
    'use strict';
    var events = []; // index * 2 + 1: came; index * 2: went
    var polled = [];
    window.addEventListener('gamepadconnected', function (e) { events.push(e.gamepad.index * 2 + 1); });
    window.addEventListener('gamepaddisconnected', function (e) { events.push(e.gamepad.index * 2); });
    return {
        // The frame of the delivery point that polled last (automation plays a pad by it).
        frame: 0,
        poll: function (frame) {
            this.frame = frame;
            polled = navigator.getGamepads ? Array.from(navigator.getGamepads()) : [];
        },
        nextevent: function () { return events.length > 0 ? events.shift() : -1; },
        // The seventeen buttons (0..1000) and the left stick (-1000..1000) into state.
        state: function (index, pointer) {
            var g = polled[index];
            if (!g || !g.connected || g.mapping !== 'standard') return 0;
            var at = pointer >> 1;
            for (var b = 0; b < 17; b++) {
                var button = g.buttons[b];
                var value = !button ? 0 : button.pressed && !(button.value > 0) ? 1 : button.value;
                HEAP16[at + b] = Math.round(value * 1000);
            }
            for (var a = 0; a < 2; a++) {
                var v = g.axes[a] || 0;
                HEAP16[at + 17 + a] = Math.round(Math.max(-1, Math.min(1, v)) * 1000);
            }
            return 1;
        },
    };
})();

// The data set after the first frame (src/platform/host_webdata.cpp unpacks it): later.zst,
// one zstd stream of the files listed in later.json, fetched once the first frame is shown and
// unpacked as it arrives; each file is put in place once whole, so that the game never reads
// half a file. The list comes before the program
// starts, so that a file of it opened early waits for it and a file of neither part does not.
(function (web) {
    'use strict';
    var files = [], pending = {}, waiting = {}, fetching = false, done = false, stopped = false;
    var current = 0, written = 0, gathered = null; // the file being unpacked, its bytes so far
    var progress = {loaded: 0, total: 0};
    web.later = progress;

    function arrived(name) {
        delete pending[name];
        (waiting[name] || []).forEach(function (resolve) { resolve(); });
        delete waiting[name];
    }

    // The stream is over (whole, or broken off): what has not come will not.
    function over(why) {
        if (why) console.warn('spellstack: the data set after the first frame: ' + why);
        gathered = null;
        done = true;
        progress.done = performance.now();
        Object.keys(pending).forEach(arrived);
        if (Module.spellstackLaterDone) Module.spellstackLaterDone(!why);
    }

    // Unpacked bytes, in the order of the list: each file gathered whole in an array of its
    // size, then handed to the file system as it is (no copy, and nothing half there).
    web.unpacked = function (pointer, n) {
        var at = 0;
        while (at < n && current < files.length) {
            var f = files[current];
            if (gathered === null) gathered = new Uint8Array(f.size);
            var take = Math.min(n - at, f.size - written);
            gathered.set(HEAPU8.subarray(pointer + at, pointer + at + take), written);
            at += take;
            written += take;
            if (written === f.size) {
                FS.mkdirTree(f.name.substring(0, f.name.lastIndexOf('/')));
                FS.writeFile(f.name, gathered, {canOwn: true});
                gathered = null;
                arrived(f.name.toLowerCase());
                current++;
                written = 0;
            }
        }
    };

    function fetchlater() {
        if (fetching || done) return;
        fetching = true;
        if (files.length === 0) {
            over('');
            return;
        }
        fetch('later.zst').then(function (r) {
            if (!r.ok) throw new Error('later.zst: ' + r.status);
            var reader = r.body.getReader();
            function next() {
                return reader.read().then(function (chunk) {
                    if (chunk.done) {
                        if (current < files.length) throw new Error('later.zst ends early');
                        over('');
                        return;
                    }
                    if (stopped) return reader.cancel();
                    var bytes = chunk.value;
                    progress.loaded += bytes.length;
                    var room = Module._webdata_room(bytes.length); // (the memory may grow)
                    HEAPU8.set(bytes, room);
                    if (Module._webdata_unpack(bytes.length) !== 0)
                        throw new Error('later.zst is damaged');
                    if (Module.spellstackLaterProgress) Module.spellstackLaterProgress(progress);
                    return next();
                });
            }
            return next();
        }).catch(function (e) { over(String(e.message || e)); });
    }

    web.fetchlater = fetchlater;
    // The program has ended: nothing more is unpacked.
    web.stoplater = function () { stopped = true; };
    web.datapending = function (dosname) {
        return pending['/data/' + dosname.replace(/\\/g, '/').toLowerCase()] ? 1 : 0;
    };
    // Resolves once the file has come (or the stream is over).
    web.awaitdata = function (dosname) {
        var name = '/data/' + dosname.replace(/\\/g, '/').toLowerCase();
        if (!pending[name]) return Promise.resolve();
        fetchlater();
        return new Promise(function (resolve) { (waiting[name] = waiting[name] || []).push(resolve); });
    };

    if (!Module.preRun) Module.preRun = [];
    if (typeof Module.preRun === 'function') Module.preRun = [Module.preRun];
    Module.preRun.push(function () {
        addRunDependency('spellstack-later');
        fetch('later.json').then(function (r) {
            if (!r.ok) throw new Error('later.json: ' + r.status);
            return r.json();
        }).then(function (list) {
            files = list.files;
            progress.total = list.packed;
            files.forEach(function (f) { pending[f.name.toLowerCase()] = true; });
        }).catch(function (e) {
            console.warn('spellstack: the data set after the first frame could not be listed: ' + e);
        }).then(function () { removeRunDependency('spellstack-later'); });
    });
})(Module.spellstackWeb);
