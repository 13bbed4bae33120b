/*
 * Script of the setup pages. The same file serves the three routes the program opens:
 *   index.html?config=...&testData=...                  installer
 *   index.html#/uninstallReason?config=...&testData=... uninstaller
 *   index.html#/updateProgress?config=...                updater
 *
 * It runs in the embedded browser control of old Windows, so it is plain ES5 with no
 * library, and every function the program calls is a global of the window: the program
 * looks them up by name, passes strings and reads the result back as text. Results are
 * therefore always strings; a number or an object would not come back as its text.
 *
 * Every text the user reads comes from lang/<code>.js: English is loaded with the page, the
 * language of the config (or the one chosen on the first screen) is loaded beside it, and a
 * key a language lacks is shown in English.
 */
(function (window, document) {
    "use strict";

    /* Pages the finish and support links open; relative to this page's own address, so
       they are served by the same host as the pages. */
    var LINKS = {
        agreement: "agreement.html",
        support: "support.html"
    };

    /* The window size of each route, in pixels. The installer's dialog keeps the ratio of
       750 x 590 it starts with, so that route keeps the same size. */
    var PAGE_SIZE = {
        install: { width: 750, height: 590 },
        uninstall: { width: 700, height: 570 },
        update: { width: 700, height: 196 }
    };

    /* The program's language codes (they are its own, not ISO's): the language tag of the
       document and the name each language has for itself, which the language list shows so
       that a user who cannot read the current language still finds their own. */
    var LANGUAGES = {
        en: ["en", "English"], cnz: ["zh-Hant", "繁體中文"], cns: ["zh-Hans", "简体中文"],
        jp: ["ja", "日本語"], kr: ["ko", "한국어"], fr: ["fr", "Français"], it: ["it", "Italiano"],
        de: ["de", "Deutsch"], es: ["es", "Español"], pt: ["pt", "Português"], nl: ["nl", "Nederlands"],
        da: ["da", "Dansk"], tr: ["tr", "Türkçe"], sv: ["sv", "Svenska"], el: ["el", "Ελληνικά"],
        hu: ["hu", "Magyar"], ru: ["ru", "Русский"], ro: ["ro", "Română"], pl: ["pl", "Polski"],
        hi: ["hi", "हिन्दी"], is: ["is", "Íslenska"], sl: ["sl", "Slovenščina"], bg: ["bg", "Български"],
        ms: ["ms", "Bahasa Melayu"], cs: ["cs", "Čeština"], lt: ["lt", "Lietuvių"], lv: ["lv", "Latviešu"],
        et: ["et", "Eesti"], no: ["nb", "Norsk"], fi: ["fi", "Suomi"], sk: ["sk", "Slovenčina"],
        al: ["sq", "Shqip"], ar: ["ar", "العربية"], sr: ["sr", "Српски"]
    };

    /* The languages with a file in lang/ besides English. A brand adds a language by adding
       its file there and its code here. */
    var TRANSLATED = { de: true, es: true, fr: true, pl: true, ru: true, tr: true };

    /* Longer than this and the page shows itself in English rather than keep the window
       waiting; the text follows when the file arrives. */
    var TEXTS_WAIT_MS = 3000;

    var STAGE_TEXT = {
        P2DOWNLOAD: "stage.P2DOWNLOAD",
        P2EXTRACT: "stage.P2EXTRACT",
        P2UNPACK: "stage.P2UNPACK",
        P2INSTALL: "stage.P2INSTALL",
        P2FINALIZE: "stage.P2FINALIZE",
        P5UNINSTALL: "stage.P5UNINSTALL"
    };

    /* Where each stage word stands in the installer's list of steps. */
    var STAGE_STEP = {
        P2DOWNLOAD: 0,
        P2EXTRACT: 1,
        P2UNPACK: 1,
        P2INSTALL: 2,
        P2FINALIZE: 3
    };
    var STEPS = ["download", "unpack", "install", "finish"];

    /* The program's error messages the page can say in the user's language; a message not
       listed is named by its code, and one whose code is not listed either is shown as it
       came. */
    var ERROR_MESSAGES = {
        "Downloading installation package file has failed": "error.download",
        "Unable to extract resources": "error.unpack",
        "Unable to write registry keys": "error.registry",
        "Failed to cache the installer.": "error.cache",
        "Failed to get user selection": "error.selection",
        "Failed to Extract media after installation, you do not have enough disk space!": "error.diskSpace",
        "Failed to Extract media after installation!": "error.media"
    };
    var ERROR_CODES = {
        "0x0008be51": "error.unpack",
        "0x0008be52": "error.selection",
        "0x0008be5c": "error.download",
        "0x0008be5d": "error.start",
        "0x0008be6b": "error.media"
    };

    var MAX_PATH_CHARS = 259;

    var state = {
        route: "install",
        config: {},
        testData: "",
        name: "",
        screen: "",
        lang: "en",
        stage: "",
        percent: 0,
        announcedStage: "",
        announcedTenth: -1,
        returnFocus: null,
        installRequested: false,
        uninstallRequested: false,
        finishSent: false,
        closing: false,
        cancelVisible: false,
        runningVisible: false,
        loaded: false,
        textsSettled: false,
        showMeSent: false
    };

    /* ------------------------------------------------------------------ helpers */

    function byId(id) { return document.getElementById(id); }

    function on(element, name, handler) {
        if (element.addEventListener) {
            element.addEventListener(name, handler, false);
        } else if (element.attachEvent) {
            element.attachEvent("on" + name, function () { handler.call(element, window.event); });
        }
    }

    function setText(element, text) {
        while (element.firstChild) { element.removeChild(element.firstChild); }
        element.appendChild(document.createTextNode(text));
    }

    function hasClass(element, name) {
        return (" " + element.className + " ").indexOf(" " + name + " ") >= 0;
    }

    function setClass(element, name, wanted) {
        var present = hasClass(element, name);
        if (wanted && !present) {
            element.className = (element.className ? element.className + " " : "") + name;
        } else if (!wanted && present) {
            element.className = (" " + element.className + " ").replace(" " + name + " ", " ")
                .replace(/^\s+|\s+$/g, "");
        }
    }

    function refuse(e) {
        if (!e) { return false; }
        if (e.preventDefault) { e.preventDefault(); } else { e.returnValue = false; }
        return false;
    }

    function show(element, visible) { element.style.display = visible ? "" : "none"; }

    function trim(text) { return String(text).replace(/^\s+|\s+$/g, ""); }

    function isString(value) { return typeof value === "string"; }

    function hasOwn(object, key) { return Object.prototype.hasOwnProperty.call(object, key); }

    function displayed(element) { return !!element && element.offsetWidth > 0 && element.offsetHeight > 0; }

    /* Old document modes throw when an element cannot take the focus. */
    function focus(element) {
        try {
            element.focus();
        } catch (e) {
            /* left where it was */
        }
    }

    /* Tells the program something. Outside the program window.external has no such
       method, and a page that throws here would be left half set up. */
    function action(name) {
        try {
            window.external.ExecuteOCXAction(name);
        } catch (e) {
            /* no host: nothing to tell */
        }
    }

    /* ------------------------------------------------------------------ texts */

    function textTables() { return window.QuenloTexts || {}; }

    function languageLoaded(code) { return hasOwn(textTables(), code); }

    /* The language the page is shown in: the wanted one once its file is there. */
    function shownLanguage() { return languageLoaded(state.lang) ? state.lang : "en"; }

    function languageTag(code) { return hasOwn(LANGUAGES, code) ? LANGUAGES[code][0] : "en"; }

    /* The text of key in the shown language, else in English, with "{name}" and "{value}"
       filled in. A function replaces them: a brand name may hold "$&" or "$1". Without a
       brand name a language says "name.none" instead, or, where that is empty (languages
       whose nouns change with their place in the sentence), leaves the name out. */
    function textOf(key, value) {
        var tables = textTables();
        var own = tables[shownLanguage()] || {};
        var english = tables.en || {};
        var text = isString(own[key]) && hasOwn(own, key) ? own[key] :
            (isString(english[key]) && hasOwn(english, key) ? english[key] : key);
        var name = state.name;
        var initial = text.indexOf("{name}") === 0;
        if (name === "" && text.indexOf("{name}") >= 0) {
            name = textOf("name.none");
            if (name === "") { text = trim(text.replace(/ ?\{name\} ?/g, " ")); }
        }
        text = text.replace(/\{(name|value)\}/g, function (all, which) {
            return which === "name" ? name : (value === null || value === undefined ? "" : String(value));
        });
        if (state.name === "" && (initial || name === "")) { text = text.charAt(0).toUpperCase() + text.substring(1); }
        return text;
    }

    /* Gives element the text of key, and keeps the key so that a change of language can
       say it again. */
    function setKey(element, key, value) {
        element.setAttribute("data-text", key);
        if (value !== undefined) { element.setAttribute("data-value", String(value)); }
        setText(element, textOf(key, element.getAttribute("data-value")));
    }

    /* Text that is the same in every language: a name, a code, a message of the program. */
    function setRaw(element, text) {
        element.removeAttribute("data-text");
        setText(element, text);
    }

    function renderTexts() {
        var all = document.getElementsByTagName("*");
        var k, element, key;
        for (k = 0; k < all.length; k += 1) {
            element = all[k];
            key = element.getAttribute("data-text");
            if (key) { setText(element, textOf(key, element.getAttribute("data-value"))); }
            key = element.getAttribute("data-text-label");
            if (key) { element.setAttribute("aria-label", textOf(key)); }
            key = element.getAttribute("data-text-placeholder");
            if (key) { element.setAttribute("placeholder", textOf(key)); }
        }
        document.documentElement.setAttribute("lang", languageTag(shownLanguage()));
        document.title = textOf(state.name !== "" ? "window." + state.route : "task." + state.route);
        byId("progressBar").setAttribute("aria-valuetext", textOf("progress.percent", state.percent));
        announceProgress(true);
    }

    /* Loads lang/<code>.js once; done runs when it has arrived or could not be had. */
    var textRequests = {};
    function loadTexts(code, done) {
        var script, waiting, finished = false;
        if (languageLoaded(code) || !hasOwn(TRANSLATED, code)) { done(); return; }
        if (hasOwn(textRequests, code)) { textRequests[code].push(done); return; }
        waiting = textRequests[code] = [done];
        function settle() {
            var k;
            if (finished) { return; }
            if (script.readyState && script.readyState !== "loaded" && script.readyState !== "complete") { return; }
            finished = true;
            script.onload = script.onerror = script.onreadystatechange = null;
            /* a file that failed may be asked for again later */
            if (!languageLoaded(code)) { delete textRequests[code]; }
            for (k = 0; k < waiting.length; k += 1) { waiting[k](); }
        }
        script = document.createElement("script");
        script.charset = "utf-8";
        script.onload = script.onerror = script.onreadystatechange = settle;
        script.src = "lang/" + code + ".js";
        document.getElementsByTagName("head")[0].appendChild(script);
    }

    function chooseLanguage(code) {
        var wanted = String(code).toLowerCase();
        state.lang = wanted;
        renderTexts();
        loadTexts(wanted, function () {
            if (state.lang === wanted) { renderTexts(); }
        });
    }

    /* ------------------------------------------------------------------ JSON */

    /* Reads one JSON value starting at text[pos] and says where it ends. The value in the
       address is not URL-encoded and may be followed by "&testData=...", so its end is
       found by reading it, not by looking for the next "&". */
    function readJson(text, pos) {
        var i = pos;

        function fail() { throw new Error("bad JSON at " + i); }
        function blanks() {
            var c;
            while (i < text.length) {
                c = text.charAt(i);
                if (c === " " || c === "\t" || c === "\r" || c === "\n") { i += 1; } else { break; }
            }
        }
        function word(w, value) {
            if (text.substr(i, w.length) !== w) { fail(); }
            i += w.length;
            return value;
        }
        function str() {
            var out = "", c, hex;
            i += 1;
            for (;;) {
                if (i >= text.length) { fail(); }
                c = text.charAt(i);
                if (c === "\"") { i += 1; return out; }
                if (c === "\\") {
                    c = text.charAt(i + 1);
                    i += 2;
                    if (c === "\"" || c === "\\" || c === "/") { out += c; }
                    else if (c === "b") { out += "\b"; }
                    else if (c === "f") { out += "\f"; }
                    else if (c === "n") { out += "\n"; }
                    else if (c === "r") { out += "\r"; }
                    else if (c === "t") { out += "\t"; }
                    else if (c === "u") {
                        hex = text.substr(i, 4);
                        if (!/^[0-9a-fA-F]{4}$/.test(hex)) { fail(); }
                        out += String.fromCharCode(parseInt(hex, 16));
                        i += 4;
                    } else { fail(); }
                } else if (c < " ") {
                    fail();
                } else {
                    out += c;
                    i += 1;
                }
            }
        }
        function num() {
            var m = /^-?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+\-]?[0-9]+)?/.exec(text.substr(i));
            if (!m) { fail(); }
            i += m[0].length;
            return parseFloat(m[0]);
        }
        function value() {
            var c, obj, arr, key;
            blanks();
            c = text.charAt(i);
            if (c === "{") {
                obj = {};
                i += 1;
                blanks();
                if (text.charAt(i) === "}") { i += 1; return obj; }
                for (;;) {
                    blanks();
                    if (text.charAt(i) !== "\"") { fail(); }
                    key = str();
                    blanks();
                    if (text.charAt(i) !== ":") { fail(); }
                    i += 1;
                    obj[key] = value();
                    blanks();
                    c = text.charAt(i);
                    i += 1;
                    if (c === "}") { return obj; }
                    if (c !== ",") { fail(); }
                }
            }
            if (c === "[") {
                arr = [];
                i += 1;
                blanks();
                if (text.charAt(i) === "]") { i += 1; return arr; }
                for (;;) {
                    arr.push(value());
                    blanks();
                    c = text.charAt(i);
                    i += 1;
                    if (c === "]") { return arr; }
                    if (c !== ",") { fail(); }
                }
            }
            if (c === "\"") { return str(); }
            if (c === "t") { return word("true", true); }
            if (c === "f") { return word("false", false); }
            if (c === "n") { return word("null", null); }
            return num();
        }

        var result = value();
        return { value: result, end: i };
    }

    /* JSON text for the program's reader: plain ASCII, everything else escaped. */
    function toJson(value) {
        var parts, key, k;
        if (value === null || value === undefined) { return "null"; }
        if (typeof value === "boolean") { return value ? "true" : "false"; }
        if (typeof value === "number") { return isFinite(value) ? String(value) : "null"; }
        if (isString(value)) {
            return "\"" + value.replace(/[\\"\u0000-\u001f\u007f-\uffff]/g, function (c) {
                if (c === "\\") { return "\\\\"; }
                if (c === "\"") { return "\\\""; }
                if (c === "\n") { return "\\n"; }
                if (c === "\r") { return "\\r"; }
                if (c === "\t") { return "\\t"; }
                return "\\u" + ("000" + c.charCodeAt(0).toString(16)).slice(-4);
            }) + "\"";
        }
        if (Object.prototype.toString.call(value) === "[object Array]") {
            parts = [];
            for (k = 0; k < value.length; k += 1) { parts.push(toJson(value[k])); }
            return "[" + parts.join(",") + "]";
        }
        parts = [];
        for (key in value) {
            if (Object.prototype.hasOwnProperty.call(value, key)) {
                parts.push(toJson(key) + ":" + toJson(value[key]));
            }
        }
        return "{" + parts.join(",") + "}";
    }

    /* ------------------------------------------------------------------ address */

    /* Browsers percent-encode some characters of the raw JSON (quotes, blanks); an address
       typed or relayed by hand may carry a stray "%" that is not an escape at all. */
    function percentDecode(text) {
        try {
            return decodeURIComponent(text);
        } catch (e) {
            return text.replace(/%([0-9a-fA-F]{2})/g, function (all, hex) {
                var code = parseInt(hex, 16);
                return code < 0x80 ? String.fromCharCode(code) : all;
            });
        }
    }

    function parseConfigAt(text) {
        var at = text.indexOf("config=");
        var read;
        if (at < 0) { return null; }
        try {
            read = readJson(text, at + 7);
        } catch (e) {
            return null;
        }
        return (read.value && typeof read.value === "object" &&
                Object.prototype.toString.call(read.value) !== "[object Array]") ? read.value : null;
    }

    function readAddress(href) {
        var result = { route: "install", config: {}, testData: "" };
        var configAt = href.indexOf("config=");
        var head = configAt >= 0 ? href.substring(0, configAt) : href;
        var hash = head.indexOf("#/");
        var routeName, question, tail, config;

        /* The route is the fragment before the query the uninstaller and updater put after
           it. A "#" inside the installer's config text is not a route. */
        if (hash >= 0) {
            routeName = head.substring(hash + 2);
            question = routeName.indexOf("?");
            if (question >= 0) { routeName = routeName.substring(0, question); }
            if (routeName === "uninstallReason") { result.route = "uninstall"; }
            else if (routeName === "updateProgress") { result.route = "update"; }
        }

        config = parseConfigAt(href);
        if (!config) { config = parseConfigAt(percentDecode(href)); }
        if (config) { result.config = config; }

        tail = href.lastIndexOf("testData=");
        if (tail >= 0 && tail > configAt) {
            result.testData = href.substring(tail + 9);
        }
        return result;
    }

    function configText(name) {
        var value = state.config[name];
        return isString(value) ? value : "";
    }


    /* ------------------------------------------------------------------ screens */

    var SCREENS = ["install-options", "progress", "finish", "error", "uninstall-reason"];
    var HEADINGS = {
        "install-options": "optionsTitle",
        progress: "progressTitle",
        finish: "finishTitle",
        error: "errorTitle",
        "uninstall-reason": "reasonTitle"
    };
    var OVERLAYS = ["overlay-running", "overlay-cancel"];

    /* A new screen takes the focus to its heading, so that a screen reader reads it and the
       keyboard starts from its top; the first screen leaves the focus where the window put it. */
    function showScreen(name) {
        var k, changed = state.screen !== "" && state.screen !== name;
        for (k = 0; k < SCREENS.length; k += 1) {
            setClass(byId("screen-" + SCREENS[k]), "active", SCREENS[k] === name);
        }
        state.screen = name;
        document.body.setAttribute("data-screen", name);
        if (changed && !openOverlay()) { focus(byId(HEADINGS[name])); }
    }

    function openOverlay() {
        var k;
        for (k = 0; k < OVERLAYS.length; k += 1) {
            if (hasClass(byId(OVERLAYS[k]), "open")) { return byId(OVERLAYS[k]); }
        }
        return null;
    }

    /* A question is modal: it takes the focus to its last (default) button and gives it back
       where it was when it goes. */
    function showOverlay(id, visible) {
        var overlay = byId(id);
        var buttons = overlay.getElementsByTagName("button");
        var wasOpen = hasClass(overlay, "open");
        if (visible === wasOpen) { return; }
        if (visible) {
            if (!openOverlay()) { state.returnFocus = document.activeElement; }
            setClass(overlay, "open", true);
            focus(buttons[buttons.length - 1]);
            return;
        }
        setClass(overlay, "open", false);
        if (openOverlay()) { return; }
        if (displayed(state.returnFocus) && !state.returnFocus.disabled) { focus(state.returnFocus); }
        else { focus(byId(HEADINGS[state.screen])); }
        state.returnFocus = null;
    }

    /* Tab and Shift+Tab go round the buttons of an open question; Escape answers the cancel
       question with its harmless choice. */
    function onKeyDown(e) {
        var overlay = openOverlay();
        var key = e.keyCode || e.which;
        var all, buttons, first, last, active, k;
        if (!overlay) { return true; }
        if (key === 27 && overlay.id === "overlay-cancel") {
            answerCancel(false);
            return refuse(e);
        }
        if (key !== 9) { return true; }
        all = overlay.getElementsByTagName("button");
        buttons = [];
        for (k = 0; k < all.length; k += 1) {
            if (!all[k].disabled) { buttons.push(all[k]); }
        }
        if (buttons.length === 0) { return refuse(e); }
        first = buttons[0];
        last = buttons[buttons.length - 1];
        active = document.activeElement;
        if (e.shiftKey && (active === first || !overlay.contains(active))) {
            focus(last);
            return refuse(e);
        }
        if (!e.shiftKey && (active === last || !overlay.contains(active))) {
            focus(first);
            return refuse(e);
        }
        return true;
    }

    /* Said by the live region: the stage whenever it changes, and the percentage each time
       it reaches another tenth, so that a screen reader is neither silent nor flooded. */
    function announceProgress(again) {
        var tenth = Math.floor(state.percent / 10);
        if (state.screen !== "progress" || state.stage === "") { return; }
        if (!again && state.stage === state.announcedStage && tenth === state.announcedTenth) { return; }
        state.announcedStage = state.stage;
        state.announcedTenth = tenth;
        setText(byId("progressAnnounce"), textOf(state.stage) + " " + textOf("progress.percent", state.percent));
    }

    function setProgressPercent(text) {
        var value = parseInt(trim(text), 10);
        var bar = byId("progressBar");
        if (isNaN(value)) { return; }
        if (value < 0) { value = 0; }
        if (value > 100) { value = 100; }
        state.percent = value;
        byId("progressFill").style.width = value + "%";
        setKey(byId("progressValue"), "progress.percent", value);
        bar.setAttribute("aria-valuenow", String(value));
        bar.setAttribute("aria-valuetext", textOf("progress.percent", value));
        announceProgress();
    }

    function markStep(current) {
        var k, item;
        for (k = 0; k < STEPS.length; k += 1) {
            item = byId("step-" + STEPS[k]);
            setClass(item, "done", k < current);
            setClass(item, "current", k === current);
            if (k === current) { item.setAttribute("aria-current", "step"); } else { item.removeAttribute("aria-current"); }
            setText(item.firstChild, k < current ? "\u2713" : String(k + 1));
        }
    }

    function setStageText(key) {
        state.stage = key;
        setKey(byId("progressStage"), key);
        announceProgress();
    }

    /* An unknown stage word still says that work goes on, and leaves the steps as they are. */
    function setProgressStage(text) {
        var word = trim(text);
        var key = hasOwn(STAGE_TEXT, word) ? STAGE_TEXT[word] :
            (state.route === "uninstall" ? STAGE_TEXT.P5UNINSTALL : "stage.other");
        if (state.route === "update") {
            key = word === "P2DOWNLOAD" ? "stage.updateDownload" : "stage.updateInstall";
        }
        setStageText(key);
        if (hasOwn(STAGE_STEP, word)) { markStep(STAGE_STEP[word]); }
        document.body.setAttribute("data-stage", word);
    }

    function enterProgress(titleKey, firstKey) {
        setKey(byId("progressTitle"), titleKey);
        state.announcedStage = "";
        state.announcedTenth = -1;
        state.stage = "";
        setProgressPercent("0");
        markStep(0);
        showScreen("progress");
        setStageText(firstKey);
    }

    function enterError(code, message, titleKey) {
        var codeText = isString(code) ? trim(code) : "";
        var said = isString(message) ? trim(message) : "";
        var key = hasOwn(ERROR_MESSAGES, said) ? ERROR_MESSAGES[said] :
            (hasOwn(ERROR_CODES, codeText.toLowerCase()) ? ERROR_CODES[codeText.toLowerCase()] : "");
        setKey(byId("errorTitle"), titleKey);
        if (key !== "") { setKey(byId("errorMessage"), key); }
        else if (said !== "") { setRaw(byId("errorMessage"), message); }
        else { setKey(byId("errorMessage"), "error.unknown"); }
        setRaw(byId("errorCode"), codeText);
        show(byId("errorCodeLine"), codeText !== "");
        showOverlay("overlay-running", false);
        showOverlay("overlay-cancel", false);
        state.runningVisible = false;
        state.cancelVisible = false;
        state.closing = false;
        showScreen("error");
    }

    function quit() {
        if (state.closing) { return; }
        state.closing = true;
        action("Quit");
    }

    /* ------------------------------------------------------------------ install route */

    function fillLanguages() {
        var select = byId("language");
        var list = state.config.languages;
        var wanted = configText("defaultLang").toLowerCase();
        var seen = {}, k, item, code, option, chosen = -1;
        if (Object.prototype.toString.call(list) === "[object Array]") {
            for (k = 0; k < list.length; k += 1) {
                item = list[k];
                /* rows of the program's table that hold no language come as empty texts */
                if (item && isString(item.id) && item.id !== "" && !seen[item.id]) {
                    seen[item.id] = true;
                    code = item.id.toLowerCase();
                    option = document.createElement("option");
                    option.value = item.id;
                    if (hasOwn(LANGUAGES, code)) {
                        setText(option, LANGUAGES[code][1]);
                        option.setAttribute("lang", LANGUAGES[code][0]);
                    } else {
                        setText(option, isString(item.value) && item.value !== "" ? item.value : item.id);
                    }
                    select.appendChild(option);
                    if (code === wanted) { chosen = select.options.length - 1; }
                }
            }
        }
        if (select.options.length > 0) { select.selectedIndex = chosen >= 0 ? chosen : 0; }
        show(byId("languageField"), select.options.length > 0);
    }

    function selectedLanguage() {
        var select = byId("language");
        return select.options.length > 0 && select.selectedIndex >= 0 ? select.options[select.selectedIndex].value : "";
    }

    /* The language of the uninstall and update routes: the config's, else the first listed. */
    function configLanguage() {
        var list = state.config.languages;
        var k;
        if (configText("defaultLang") !== "") { return configText("defaultLang"); }
        if (Object.prototype.toString.call(list) === "[object Array]") {
            for (k = 0; k < list.length; k += 1) {
                if (list[k] && isString(list[k].id) && list[k].id !== "") { return list[k].id; }
            }
        }
        return "en";
    }

    /* An absolute Windows folder the program can create: a drive or a network share, no
       character Windows refuses in a name, and short enough for the program's buffers. */
    function checkInstallPath(path) {
        if (path === "") { return "path.empty"; }
        if (path.length > MAX_PATH_CHARS) { return "path.long"; }
        if (!/^[A-Za-z]:\\/.test(path) && !/^\\\\[^\\]+\\[^\\]+/.test(path)) {
            return "path.relative";
        }
        if (/[<>"|?*\u0000-\u001f]/.test(path) || path.indexOf(":", 2) >= 0) {
            return "path.characters";
        }
        return "";
    }

    function showPathProblem(key) {
        var field = byId("installPath");
        if (key === "") { setRaw(byId("pathError"), ""); } else { setKey(byId("pathError"), key); }
        setClass(field, "invalid", key !== "");
        if (key === "") { field.removeAttribute("aria-invalid"); } else { field.setAttribute("aria-invalid", "true"); }
    }

    function userParams() {
        var params = {};
        var language = selectedLanguage();
        if (language !== "") { params.defaultLang = language; }
        params.defaultInstallPath = trim(byId("installPath").value);
        params.cbDesktop = { isChecked: byId("cbDesktop").checked === true };
        params.cbQuick = { isChecked: byId("cbQuick").checked === true };
        params.cbStart = { isChecked: byId("cbStart").checked === true };
        params.cbCreate = { isChecked: byId("cbCreate").checked === true };
        return params;
    }

    function requestInstall() {
        var problem;
        if (state.installRequested) { return; }
        problem = checkInstallPath(trim(byId("installPath").value));
        showPathProblem(problem);
        if (problem !== "") {
            focus(byId("installPath"));
            return;
        }
        state.installRequested = true;
        byId("installButton").disabled = true;
        action("goToInstall");
    }

    function askCancel() {
        if (state.cancelVisible || state.closing) { return false; }
        state.cancelVisible = true;
        setKey(byId("cancelText"), state.screen === "install-options" ? "cancel.before" : "cancel.during");
        showOverlay("overlay-cancel", true);
        return true;
    }

    function answerCancel(quitting) {
        if (!state.cancelVisible) { return; }
        state.cancelVisible = false;
        showOverlay("overlay-cancel", false);
        if (quitting) { quit(); } else { action("AbortedCancel"); }
    }

    function answerRunning(name) {
        if (!state.runningVisible) { return; }
        state.runningVisible = false;
        showOverlay("overlay-running", false);
        if (name === "Quit") { quit(); } else { action(name); }
    }

    /* ------------------------------------------------------------------ uninstall route */

    function chosenReason() {
        var inputs = byId("reasons").getElementsByTagName("input");
        var k;
        for (k = 0; k < inputs.length; k += 1) {
            if (inputs[k].checked) { return inputs[k].value; }
        }
        return "";
    }

    function userReason() {
        var reason = chosenReason();
        var words = trim(byId("reasonText").value).replace(/\s+/g, " ");
        if (reason === "Other" || reason === "") {
            return words !== "" ? words : reason;
        }
        return words !== "" ? reason + ": " + words : reason;
    }

    function requestUninstall() {
        if (state.uninstallRequested) { return; }
        state.uninstallRequested = true;
        byId("uninstallButton").disabled = true;
        setRaw(byId("reasonNotice"), "");
        setClass(byId("reasonNotice"), "open", false);
        action("goToUnInstall");
    }

    /* ------------------------------------------------------------------ functions the program calls */

    var pageFunctions = {
        getPageWidth: function () { return String(PAGE_SIZE[state.route].width); },
        getPageHight: function () { return String(PAGE_SIZE[state.route].height); },

        /* installer */
        GetUserParams: function () { return toJson(userParams()); },
        SetInstallPath: function (path) {
            var text = isString(path) ? trim(path) : "";
            if (text !== "") {
                byId("installPath").value = text;
                showPathProblem("");
            }
            return "";
        },
        NavigateInstallProgress: function () {
            show(byId("progressSteps"), true);
            show(byId("progressCancel"), true);
            byId("progressCancel").disabled = false;
            enterProgress("progress.install", "progress.ready");
            return "";
        },
        InstallProgressText: function (word) { setProgressStage(isString(word) ? word : ""); return ""; },
        InstallProgressPercent: function (percent) { setProgressPercent(isString(percent) ? percent : ""); return ""; },
        DisableCancel: function () {
            var cancel = byId("progressCancel");
            var hadFocus = document.activeElement === cancel;
            cancel.disabled = true;
            show(cancel, false);
            if (hadFocus) { focus(byId("progressTitle")); }
            return "";
        },
        DetectedInstallRunning: function () {
            state.runningVisible = true;
            showOverlay("overlay-running", true);
            return "";
        },
        CancelInstallation: function () {
            askCancel();
            return "1";
        },
        NavigateInstallFinish: function () {
            showOverlay("overlay-cancel", false);
            showOverlay("overlay-running", false);
            state.cancelVisible = false;
            state.runningVisible = false;
            setKey(byId("finishTitle"), "finish.installTitle");
            setKey(byId("finishLead"), "finish.installLead");
            show(byId("launchField"), true);
            show(byId("finishAgreement"), true);
            setKey(byId("finishButton"), "finish.finish");
            showScreen("finish");
            return "";
        },
        LaunchApplication: function () {
            return byId("launchCheck").checked ? "1" : "0";
        },
        GetAgreementLink: function () { return absoluteLink(LINKS.agreement); },
        GetSupportLink: function () { return absoluteLink(LINKS.support); },
        NavigateInstallErrorPage: function (code, message) {
            enterError(code, message, "error.install");
            return "";
        },

        /* uninstaller */
        DetectedUnInstallRunning: function () {
            state.uninstallRequested = false;
            byId("uninstallButton").disabled = false;
            setKey(byId("reasonNotice"), "reason.running");
            setClass(byId("reasonNotice"), "open", true);
            return "";
        },
        GetUserReason: function () { return userReason(); },
        NavigateUnInstallProgress: function () {
            show(byId("progressSteps"), false);
            show(byId("progressCancel"), false);
            enterProgress("progress.uninstall", STAGE_TEXT.P5UNINSTALL);
            return "";
        },
        UnInstallProgressText: function (word) { setProgressStage(isString(word) ? word : ""); return ""; },
        UnInstallProgressPercent: function (percent) { setProgressPercent(isString(percent) ? percent : ""); return ""; },
        NavigateUnInstallFinish: function () {
            setKey(byId("finishTitle"), "finish.uninstallTitle");
            setKey(byId("finishLead"), "finish.uninstallLead");
            show(byId("launchField"), false);
            show(byId("finishAgreement"), false);
            setKey(byId("finishButton"), "finish.close");
            showScreen("finish");
            return "";
        },
        NavigateUnInstallErrorPage: function (code, message) {
            enterError(code, message, "error.uninstall");
            return "";
        },

        /* updater */
        UpdateProgressText: function (word) { setProgressStage(isString(word) ? word : ""); return ""; },
        UpdateProgressPercent: function (percent) { setProgressPercent(isString(percent) ? percent : ""); return ""; },
        NavigateUpdateErrorPage: function (code, message) {
            enterError(code, message, "error.update");
            return "";
        }
    };

    /* An address the program can hand to the user's browser: relative links are resolved
       against the page's own address, the way the document itself would resolve them. */
    function absoluteLink(link) {
        var anchor = document.createElement("a");
        anchor.href = link;
        return anchor.href;
    }

    /* ------------------------------------------------------------------ set-up */

    function applyNames() {
        var name = configText("displayName") || configText("brand");
        state.name = name;
        if (name !== "") { setRaw(byId("brandName"), name); } else { setKey(byId("brandName"), "brand.none"); }
        setText(byId("brandMark"), name !== "" ? name.charAt(0).toUpperCase() : "\u2022");
    }

    function setUpInstall() {
        fillLanguages();
        state.lang = (selectedLanguage() || "en").toLowerCase();
        byId("installPath").value = configText("defaultInstallPath");
        on(byId("language"), "change", function () { chooseLanguage(selectedLanguage()); });
        on(byId("browseButton"), "click", function () { action("BrowsePath"); });
        on(byId("installButton"), "click", requestInstall);
        on(byId("installPath"), "input", function () { showPathProblem(""); });
        on(byId("optionsCancel"), "click", askCancel);
        on(byId("optionsAgreement"), "click", function () { action("NavAgreement"); });
        on(byId("progressCancel"), "click", function () {
            if (state.cancelVisible || byId("progressCancel").disabled) { return; }
            /* the program pauses the download until the answer comes */
            action("AbortInstallation");
            askCancel();
        });
        on(byId("cancelQuit"), "click", function () { answerCancel(true); });
        on(byId("cancelContinue"), "click", function () { answerCancel(false); });
        on(byId("runningKill"), "click", function () { answerRunning("KillProcesses"); });
        on(byId("runningRetry"), "click", function () { answerRunning("AbortedCancel"); });
        on(byId("runningQuit"), "click", function () { answerRunning("Quit"); });
        on(byId("finishAgreement"), "click", function () { action("NavAgreement"); });
        on(byId("finishButton"), "click", function () {
            if (state.finishSent) { return; }
            state.finishSent = true;
            byId("finishButton").disabled = true;
            action("FinishInstallation");
        });
        showScreen("install-options");
    }

    function setUpUninstall() {
        state.lang = configLanguage().toLowerCase();
        setKey(byId("brandTask"), "task.uninstall");
        on(byId("uninstallButton"), "click", requestUninstall);
        on(byId("keepButton"), "click", quit);
        on(byId("reasonSupport"), "click", function () { action("NavSupport"); });
        on(byId("finishButton"), "click", quit);
        showScreen("uninstall-reason");
    }

    function setUpUpdate() {
        state.lang = configLanguage().toLowerCase();
        setKey(byId("brandTask"), "task.update");
        show(byId("progressSteps"), false);
        show(byId("progressCancel"), false);
        show(byId("progressHint"), false);
        enterProgress("progress.update", "progress.updateReady");
    }

    function start() {
        var address = readAddress(String(window.location.href));
        var name;
        state.route = address.route;
        state.config = address.config;
        state.testData = address.testData;
        document.body.className = "route-" + state.route;

        applyNames();
        on(byId("progressSupport"), "click", function () { action("NavSupport"); });
        on(byId("finishSupport"), "click", function () { action("NavSupport"); });
        on(byId("errorSupport"), "click", function () { action("NavSupport"); });
        on(byId("errorClose"), "click", quit);

        if (state.route === "uninstall") { setUpUninstall(); }
        else if (state.route === "update") { setUpUpdate(); }
        else { setUpInstall(); }
        renderTexts();

        /* the right mouse button and text dragging have no use in a setup window */
        on(document, "contextmenu", refuse);
        on(document, "dragstart", refuse);
        on(document, "keydown", onKeyDown);

        for (name in pageFunctions) {
            if (hasOwn(pageFunctions, name)) {
                window[name] = pageFunctions[name];
            }
        }
        /* read-only view for brand scripts and for checking the pages */
        window.QuenloPage = {
            route: function () { return state.route; },
            config: function () { return state.config; },
            testData: function () { return state.testData; },
            screen: function () { return state.screen; },
            language: function () { return shownLanguage(); }
        };
    }

    /* "ShowMe" once the document has loaded and its language is there (or has kept the
       window waiting long enough), so that the user never sees the texts change. */
    function ready() {
        if (state.showMeSent || !state.loaded || !state.textsSettled) { return; }
        state.showMeSent = true;
        action("ShowMe");
    }

    function textsSettled() {
        state.textsSettled = true;
        ready();
    }

    start();
    loadTexts(state.lang, function () {
        renderTexts();
        textsSettled();
    });
    window.setTimeout(textsSettled, TEXTS_WAIT_MS);
    if (document.readyState === "complete") { state.loaded = true; ready(); }
    else { on(window, "load", function () { state.loaded = true; ready(); }); }
}(window, document));
