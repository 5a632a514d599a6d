// The helper the preloaded library loads. It calls functions of its own whose names are
// those of the programs' signal handlers: a library's own functions are its own, whatever
// the program it is loaded into defines.
extern "C" int OnStop(int value) { return value + 1; }
extern "C" int OnWake(int value) { return value + 1; }

// 42 when its own two functions answer.
extern "C" int HelperAnswer() { return OnWake(OnStop(40)); }
