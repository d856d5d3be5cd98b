// Where the media engine root comes from: the engine library loaded by name, or (tests) a
// factory put in its place. Also keeps the unit's copy of the library in step with the build.
#pragma once

#include <functional>
#include <string>

#include "media/engine/CSRMedia.h"
#include "platform/Windows.h"

// The creation entry of the library "CSRMedia.dll" (loaded once, kept loaded); null when the
// library or its entry is missing (logged).
PFN_CSRCreateMedia GetMediaEngineEntry();
// Tests: the entry to use instead of the library's; null returns to the library.
void SetMediaEngineEntry(PFN_CSRCreateMedia entry);

// Copies the engine built at hostSource to the unit's "\Windows\CSRMedia.so" when the unit has
// none or a different one (written beside it and renamed over it). The unit's defaults are never
// overwritten, so a rebuilt engine reaches an existing unit only this way. True when the unit
// holds the same bytes afterwards.
bool InstallMediaEngine(const std::string& hostSource);
// The same library as a default of the unit (before plat::OpenUnit): a fresh unit gets it with
// its other defaults and their one sync, and InstallMediaEngine then finds it in step.
void RegisterMediaEngineDefault(const std::string& hostSource);

// The engine root the media controller made (not owned; null before): the ring-tone player
// fetches it from here when it was made before the engine.
ICMMedia* GetSharedMediaRoot();
void SetSharedMediaRoot(ICMMedia* root);

// The engine (some 20 MB of libraries) is made when first needed, not at start-up. The media
// controller registers how (null withdraws it): maker(waitMs) starts the creation unless one runs
// or the root exists, waits up to waitMs for it and returns the root or null.
using MediaRootMaker = std::function<ICMMedia*(DWORD waitMs)>;
// How long a player waits for the engine's creation at most.
constexpr DWORD kMediaEngineWaitMs = 30000;
void SetSharedMediaRootMaker(MediaRootMaker maker);
// The shared root, made first when there is none: waits up to waitMs (0: only starts the creation).
// Null when there is no controller or the engine is not there by then.
ICMMedia* AcquireSharedMediaRoot(DWORD waitMs);
