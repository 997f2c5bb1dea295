/*
 * Keeps the program-wide download and parser plug-in registries as atomic pointers, so threads can
 * install and read them without a lock; nullptr means none is installed.
 */
#include "engine/EnginePlugins.h"

#include <atomic>

namespace glimar {

namespace {
std::atomic<IDownloadPlugins*> downloadPlugins{nullptr};
std::atomic<IParserPlugins*> parserPlugins{nullptr};
} // namespace

void SetDownloadPlugins(IDownloadPlugins* plugins) {
    downloadPlugins = plugins;
}
IDownloadPlugins* DownloadPlugins() {
    return downloadPlugins;
}
void SetParserPlugins(IParserPlugins* plugins) {
    parserPlugins = plugins;
}
IParserPlugins* ParserPlugins() {
    return parserPlugins;
}

} // namespace glimar
