// The settings that XBoard shows in its engine-settings dialog: their
// "feature option" lines in the handshake and the "option NAME=VALUE"
// command that changes one.
#pragma once

// One line per setting, with its current value.
void print_option_features();
// "NAME=VALUE"; names XBoard did not get from the engine are ignored.
void set_xboard_option(const char* text);
