/*
 * Finds the web module's resource folder once and serves its text files from a process-wide cache,
 * so a file is read from disk at its first request only.
 */
#include "VevuvezWebServer/Core/WebResources.hpp"

#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <stdexcept>

#include "OstrinLocalisation/Translator.hpp"

namespace vevuvez::web {

const std::filesystem::path& webResourceBundle() {
    static const std::filesystem::path bundle = ostrin::resourceBundle("VevuvezWeb_VevuvezWebServer");
    return bundle;
}

const std::string& webResourceText(std::string_view relativePath) {
    static std::mutex lock;
    // Node-based, so a text handed out stays where it is while others are added.
    static std::map<std::string, std::string, std::less<>> texts;
    // Held through the file read as well, so two threads asking for the same new file can't both
    // load it. A failed read throws before anything is stored, and the next call tries the file
    // again.
    std::lock_guard guard(lock);
    if (auto found = texts.find(relativePath); found != texts.end()) return found->second;
    std::filesystem::path file = webResourceBundle() / relativePath;
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("Couldn't open the web resource " + file.string());
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw std::runtime_error("Couldn't read the web resource " + file.string());
    return texts.emplace(std::string(relativePath), std::move(bytes)).first->second;
}

}  // namespace vevuvez::web
