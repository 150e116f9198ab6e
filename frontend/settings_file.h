// quorlen.ini: console commands read at start-up from the working folder,
// so its lines set the engine through the same settings as every command.
#pragma once

enum SettingsFileResult { SETTINGS_FILE_DONE, SETTINGS_FILE_MISSING, SETTINGS_FILE_QUIT };
// Reads the file (what is too long is left out, with one line) and runs its commands.
SettingsFileResult run_settings_file();
