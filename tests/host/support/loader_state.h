#pragma once

class Platform;
class Uart;

// The loader's globals and the fakes back at their load-time values, with `console` as the
// console and `platform` as the current platform; every host run of loader code begins here.
void reset_loader_state(Uart* console, Platform* platform);
// Detaches the console and the platform and drops unflushed output.
void release_loader_state();
