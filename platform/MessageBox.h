// Message boxes with the original box types. The core calls AfxMessageBox; the shell installs
// the handler that shows a real dialog, tests install one that records.
#pragma once

#include "WinTypes.h"

#include <functional>
#include <string>

// text and caption are code page 932 bytes; returns the button pressed (IDOK, ...).
using MessageBoxHandler = std::function<int(const std::string& text, const std::string& caption, UINT type)>;

// Installs a handler and returns the one it replaces. An empty handler restores the default,
// which writes the message to standard error and answers IDOK.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

// Shows text under the application title ("Velmora").
int AfxMessageBox(const std::string& text, UINT type = MB_OK);
int ShowMessageBox(const std::string& text, const std::string& caption, UINT type);

// The caption of every box the program shows.
extern const char* const g_szAppTitle;
