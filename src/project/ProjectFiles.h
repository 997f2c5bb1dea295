#pragma once
// The names of a project's files and the order in which a project is saved.
#include "project/Types.h"
#include "project/ValueStream.h"

#include <string>

namespace glimar {

// "<data file>" with ".prj" in place of ".dat": the options file.
std::string OptionsFileName(const TDownloadProject& project);
// The filter rules (".prj.rules") and the two plug-in archives.
std::string RulesFileName(const TDownloadProject& project);
std::string PluginSettingsFileName(const TDownloadProject& project);
std::string PluginDataFileName(const TDownloadProject& project);

// Saves a running project safely: the link data go to "<data file>.new" first, which then
// replaces the data file, and then the options are written. A failure leaves the previous
// data file intact and propagates.
void SaveProject(TDownloadProject& project, const TDownloadLinks::ProgressEvent& progress = {});

// The fields of one link as the link data file holds them, from Path to the forced flag;
// shared with the link journal.
void WriteLinkFields(TValueWriter& out, const TDownloadLink& link, bool forced);
void ReadLinkFields(TValueReader& in, TDownloadLink& link);

} // namespace glimar
