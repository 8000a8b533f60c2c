// The plugin layer's debug log "C:/temp1234567890/mirelpm.log".
#pragma once

// A printf-style wide line (Windows' meaning of %s) of at most 254 characters and "\n", appended
// to the log; the file is opened and closed for every line, and nothing happens when it cannot be
// opened (the folder is missing, for instance).
void PluginTrace(const wchar_t* szFormat, ...);

// The longest line kept, without its "\n".
#define PLUGIN_TRACE_MAX_CHARS 254
