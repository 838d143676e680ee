// The update descriptor QMSteamLauncher.cfg as the start-up reads it: line 1 is the version the
// patch server offers, line 2 the size of its executable in bytes, as decimal text.
//
// Contract: nothing throws. Lines end at LF, a CR just before the LF goes with it, one byte is
// one character, a missing line reads as empty; the download that fetched the file bounds its
// size. Any thread.
#pragma once

#include "platform/text/CString.h"

// Reads lines 1 and 2 of the file; false when it cannot be opened or read.
bool ReadUpdateDescriptor(LPCWSTR path, CString* line1, CString* line2);

// The bytes the update's progress bar expects in all: line 2 read the way the C library reads an
// integer (leading blanks and a sign, digits up to the first other character, none gives 0),
// plus what follows the executable (UpdateDescriptorBytes). A value past what the counter holds
// is held at its bounds rather than wrapping round.
int UpdateTotalBytes(const CString& sizeLine);
