#include "MorvaneApp.h"

// Placeholder until the clock line lands.
std::string MorvaneApp::calTime() { return {}; }
