// How the page's web process may be run on this system.
#pragma once

// True when WebKit's sandbox can confine the web process here. Runs a
// short-lived helper to find out.
bool WebProcessSandboxUsable();
