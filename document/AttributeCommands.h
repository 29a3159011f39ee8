// The dot-commands that only change the attribute set: the engine hands every line here first,
// and only what this does not take (text, waits, window, loading, ...) goes on to its own steps.
#pragma once

#include "TelopAttributes.h"

class CScriptLine;

// Runs line when it is an attribute command and returns true; a command whose argument does not
// read changes nothing and is still taken. Any other line: false, attributes untouched.
// kind is line.GetKind(), which the engine has already worked out.
bool RunAttributeCommand(const CScriptLine& line, int kind, CTelopAttributes& attributes);
