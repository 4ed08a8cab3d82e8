// How the page's web process may be run on this system.
#pragma once

// True when the web process can be confined to WebKit's sandbox.
bool WebProcessSandboxUsable();
