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

    var STAGE_TEXT = {
        P2DOWNLOAD: "Downloading the installation package\u2026",
        P2EXTRACT: "Preparing the installation files\u2026",
        P2UNPACK: "Unpacking the program files\u2026",
        P2INSTALL: "Installing the program data\u2026",
        P2FINALIZE: "Finishing the installation\u2026",
        P5UNINSTALL: "Removing the program and its files\u2026"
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

    var MAX_PATH_CHARS = 259;

    var state = {
        route: "install",
        config: {},
        testData: "",
        name: "",
        screen: "",
        installRequested: false,
        uninstallRequested: false,
        finishSent: false,
        closing: false,
        cancelVisible: false,
        runningVisible: false,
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

    /* Tells the program something. Outside the program window.external has no such
       method, and a page that throws here would be left half set up. */
    function action(name) {
        try {
            window.external.ExecuteOCXAction(name);
        } catch (e) {
            /* no host: nothing to tell */
        }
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

    function showScreen(name) {
        var k;
        for (k = 0; k < SCREENS.length; k += 1) {
            setClass(byId("screen-" + SCREENS[k]), "active", SCREENS[k] === name);
        }
        state.screen = name;
        document.body.setAttribute("data-screen", name);
    }

    function showOverlay(id, visible) {
        setClass(byId(id), "open", visible);
    }

    function setProgressPercent(text) {
        var value = parseInt(trim(text), 10);
        if (isNaN(value)) { return; }
        if (value < 0) { value = 0; }
        if (value > 100) { value = 100; }
        byId("progressFill").style.width = value + "%";
        setText(byId("progressValue"), value + "%");
    }

    function markStep(current) {
        var k, item;
        for (k = 0; k < STEPS.length; k += 1) {
            item = byId("step-" + STEPS[k]);
            setClass(item, "done", k < current);
            setClass(item, "current", k === current);
            setText(item.firstChild, k < current ? "\u2713" : String(k + 1));
        }
    }

    /* An unknown stage word still says that work goes on, and leaves the steps as they are. */
    function setProgressStage(text) {
        var word = trim(text);
        var known = Object.prototype.hasOwnProperty.call(STAGE_TEXT, word);
        var message = known ? STAGE_TEXT[word] :
            (state.route === "uninstall" ? STAGE_TEXT.P5UNINSTALL : "Working\u2026");
        if (state.route === "update") {
            message = word === "P2DOWNLOAD" ? "Downloading the update\u2026" : "Installing the update\u2026";
        }
        setText(byId("progressStage"), message);
        if (Object.prototype.hasOwnProperty.call(STAGE_STEP, word)) { markStep(STAGE_STEP[word]); }
        document.body.setAttribute("data-stage", word);
    }

    function enterProgress(title, first) {
        setText(byId("progressTitle"), title);
        setText(byId("progressStage"), first);
        setProgressPercent("0");
        markStep(0);
        showScreen("progress");
    }

    function enterError(code, message, title) {
        var codeText = isString(code) ? trim(code) : "";
        setText(byId("errorTitle"), title);
        setText(byId("errorMessage"), isString(message) && trim(message) !== "" ? message :
            "An unexpected error stopped setup.");
        setText(byId("errorCode"), codeText);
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
        var wanted = configText("defaultLang");
        var seen = {}, k, item, option, chosen = -1;
        if (Object.prototype.toString.call(list) === "[object Array]") {
            for (k = 0; k < list.length; k += 1) {
                item = list[k];
                /* rows of the program's table that hold no language come as empty texts */
                if (item && isString(item.id) && item.id !== "" && !seen[item.id]) {
                    seen[item.id] = true;
                    option = document.createElement("option");
                    option.value = item.id;
                    setText(option, isString(item.value) && item.value !== "" ? item.value : item.id);
                    select.appendChild(option);
                    if (item.id === wanted) { chosen = select.options.length - 1; }
                }
            }
        }
        if (select.options.length > 0) { select.selectedIndex = chosen >= 0 ? chosen : 0; }
        show(byId("languageField"), select.options.length > 0);
    }

    /* An absolute Windows folder the program can create: a drive or a network share, no
       character Windows refuses in a name, and short enough for the program's buffers. */
    function checkInstallPath(path) {
        if (path === "") { return "Choose the folder to install into."; }
        if (path.length > MAX_PATH_CHARS) { return "This folder name is too long."; }
        if (!/^[A-Za-z]:\\/.test(path) && !/^\\\\[^\\]+\\[^\\]+/.test(path)) {
            return "Enter a full folder path, such as C:\\Games.";
        }
        if (/[<>"|?*\u0000-\u001f]/.test(path) || path.indexOf(":", 2) >= 0) {
            return "A folder name cannot contain < > : \" | ? or *.";
        }
        return "";
    }

    function userParams() {
        var params = {};
        var select = byId("language");
        if (select.options.length > 0 && select.selectedIndex >= 0) {
            params.defaultLang = select.options[select.selectedIndex].value;
        }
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
        setText(byId("pathError"), problem);
        setClass(byId("installPath"), "invalid", problem !== "");
        if (problem !== "") { return; }
        state.installRequested = true;
        byId("installButton").disabled = true;
        action("goToInstall");
    }

    function askCancel() {
        if (state.cancelVisible || state.closing) { return false; }
        state.cancelVisible = true;
        setText(byId("cancelText"), state.screen === "install-options" ?
            "Nothing has been installed yet. You can run setup again at any time." :
            "The installation will stop and nothing will be installed.");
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
        setText(byId("reasonNotice"), "");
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
                setText(byId("pathError"), "");
                setClass(byId("installPath"), "invalid", false);
            }
            return "";
        },
        NavigateInstallProgress: function () {
            enterProgress("Installing " + state.name, "Getting ready\u2026");
            show(byId("progressSteps"), true);
            show(byId("progressCancel"), true);
            byId("progressCancel").disabled = false;
            return "";
        },
        InstallProgressText: function (word) { setProgressStage(isString(word) ? word : ""); return ""; },
        InstallProgressPercent: function (percent) { setProgressPercent(isString(percent) ? percent : ""); return ""; },
        DisableCancel: function () {
            byId("progressCancel").disabled = true;
            show(byId("progressCancel"), false);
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
            setText(byId("finishTitle"), "Installation complete");
            setText(byId("finishLead"), state.name + " is installed and ready to use.");
            setText(byId("launchLabel"), "Start " + state.name + " now");
            show(byId("launchField"), true);
            show(byId("finishAgreement"), true);
            setText(byId("finishButton"), "Finish");
            showScreen("finish");
            return "";
        },
        LaunchApplication: function () {
            return byId("launchCheck").checked ? "1" : "0";
        },
        GetAgreementLink: function () { return absoluteLink(LINKS.agreement); },
        GetSupportLink: function () { return absoluteLink(LINKS.support); },
        NavigateInstallErrorPage: function (code, message) {
            enterError(code, message, "The installation could not be completed");
            return "";
        },

        /* uninstaller */
        DetectedUnInstallRunning: function () {
            state.uninstallRequested = false;
            byId("uninstallButton").disabled = false;
            setText(byId("reasonNotice"), state.name + " is still running. Close it, then press Uninstall again.");
            setClass(byId("reasonNotice"), "open", true);
            return "";
        },
        GetUserReason: function () { return userReason(); },
        NavigateUnInstallProgress: function () {
            enterProgress("Uninstalling " + state.name, STAGE_TEXT.P5UNINSTALL);
            show(byId("progressSteps"), false);
            show(byId("progressCancel"), false);
            return "";
        },
        UnInstallProgressText: function (word) { setProgressStage(isString(word) ? word : ""); return ""; },
        UnInstallProgressPercent: function (percent) { setProgressPercent(isString(percent) ? percent : ""); return ""; },
        NavigateUnInstallFinish: function () {
            setText(byId("finishTitle"), "Uninstall complete");
            setText(byId("finishLead"), state.name + " has been removed from this computer. Thank you for playing with us.");
            show(byId("launchField"), false);
            show(byId("finishAgreement"), false);
            setText(byId("finishButton"), "Close");
            showScreen("finish");
            return "";
        },
        NavigateUnInstallErrorPage: function (code, message) {
            enterError(code, message, "The program could not be removed");
            return "";
        },

        /* updater */
        UpdateProgressText: function (word) { setProgressStage(isString(word) ? word : ""); return ""; },
        UpdateProgressPercent: function (percent) { setProgressPercent(isString(percent) ? percent : ""); return ""; },
        NavigateUpdateErrorPage: function (code, message) {
            enterError(code, message, "The update could not be completed");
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
        state.name = name !== "" ? name : "the program";
        setText(byId("brandName"), name !== "" ? name : "Setup");
        setText(byId("brandMark"), name !== "" ? name.charAt(0).toUpperCase() : "\u2022");
        document.title = (name !== "" ? name + " " : "") +
            (state.route === "uninstall" ? "Uninstall" : state.route === "update" ? "Update" : "Setup");
        setText(byId("runningTitle"), (name !== "" ? name : "The program") + " is running");
    }

    function setUpInstall() {
        setText(byId("brandTask"), "Setup");
        setText(byId("optionsTitle"), "Install " + state.name);
        fillLanguages();
        byId("installPath").value = configText("defaultInstallPath");
        on(byId("browseButton"), "click", function () { action("BrowsePath"); });
        on(byId("installButton"), "click", requestInstall);
        on(byId("installPath"), "input", function () {
            setText(byId("pathError"), "");
            setClass(byId("installPath"), "invalid", false);
        });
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
        setText(byId("brandTask"), "Uninstall");
        setText(byId("reasonTitle"), "Uninstall " + state.name);
        on(byId("uninstallButton"), "click", requestUninstall);
        on(byId("keepButton"), "click", quit);
        on(byId("reasonSupport"), "click", function () { action("NavSupport"); });
        on(byId("finishButton"), "click", quit);
        showScreen("uninstall-reason");
    }

    function setUpUpdate() {
        setText(byId("brandTask"), "Update");
        enterProgress("Updating " + state.name, "Getting the update ready\u2026");
        show(byId("progressSteps"), false);
        show(byId("progressCancel"), false);
        show(byId("progressHint"), false);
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

        /* the right mouse button and text dragging have no use in a setup window */
        on(document, "contextmenu", refuse);
        on(document, "dragstart", refuse);

        for (name in pageFunctions) {
            if (Object.prototype.hasOwnProperty.call(pageFunctions, name)) {
                window[name] = pageFunctions[name];
            }
        }
        /* read-only view for brand scripts and for checking the pages */
        window.QuenloPage = {
            route: function () { return state.route; },
            config: function () { return state.config; },
            testData: function () { return state.testData; },
            screen: function () { return state.screen; }
        };
    }

    function ready() {
        if (state.showMeSent) { return; }
        state.showMeSent = true;
        action("ShowMe");
    }

    start();
    if (document.readyState === "complete") { ready(); } else { on(window, "load", ready); }
}(window, document));
