#pragma once
extern const char* const help_texts[];
extern const int help_text_count;
