#!/usr/bin/env node
'use strict';
// Serves one package at every address ending in /bundle.zip with the lifecycle driver's own page
// host (tests/e2e/lib/relay.js), so the download timed alone comes from the same server code as
// the installation's. Writes the port to PORT_FILE and runs until it is killed.
//   serve_package.js PACKAGE PORT_FILE
const fs = require('node:fs');
const { startPageHost } = require('../../tests/e2e/lib/relay');

const [packageFile, portFile] = process.argv.slice(2);
startPageHost('/', () => {}, () => packageFile).then((server) => {
  fs.writeFileSync(portFile, String(server.address().port));
});
