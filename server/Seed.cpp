/*
 * Fills a new store with demo content and returns one text line for each thing it made. The store
 * is the only state it changes, and the ids in the text are those the store handed back.
 */
#include "Seed.h"

#include "Util.h"

namespace {
// 16 x 16 PNG pictures: a page, a folder and a file.
const char kPageIcon[] = "iVBORw0KGgoAAAANSUhEUgAAABAAAAAQCAIAAACQkWg2AAAAFElEQVR42mP4RSJgGNUwqmH4agAAtlTuH2+wCz4AAAAASUVORK5CYII=";
const char kFolderIcon[] = "iVBORw0KGgoAAAANSUhEUgAAABAAAAAQCAIAAACQkWg2AAAAFklEQVR42mN4tsWGJMQwqmFUw/DVAACHQNYQOosojgAAAABJRU5ErkJggg==";
const char kFileIcon[] = "iVBORw0KGgoAAAANSUhEUgAAABAAAAAQCAIAAACQkWg2AAAAFklEQVR42mOI6rlDEmIY1TCqYfhqAAC5YMIQMPZlbQAAAABJRU5ErkJggg==";
} // namespace

std::string seedDemo(Store &store)
{
    // Either sign is enough, the account or any backup folder, so a second run adds no duplicates
    // and leaves a store in use as it is.
    if (store.hasAccount("demo") || !store.backupFolders().empty())
        return "The data folder is already initialised; nothing was changed.\n";
    std::string out;
    store.addAccount("demo", util::md5Hex("demo"), false);
    out += "account: demo (password demo)\n";
    for (const char *name : {"Phone Backups", "Laptop Backups"})
        out += "backup folder: " + std::string(name) + " (id " + std::to_string(store.createFolder(name, std::nullopt, std::nullopt, true)) + ")\n";
    for (const char *name : {"Photos", "Documents", "Unknown"})
        out += "document type: " + std::string(name) + " (id " + std::to_string(store.addFolderType(name)) + ")\n";
    // The decoded picture is dereferenced without a test, which relies on the three constants
    // above being valid base64; a replacement must be too.
    for (auto [name, icon] : {std::pair{"page", kPageIcon}, std::pair{"folder", kFolderIcon}, std::pair{"file", kFileIcon}})
        out += "icon: " + std::string(name) + " (id " + std::to_string(store.addIcon(name, *util::base64Decode(icon))) + ")\n";
    for (const char *message : {"Welcome to the reference document-imaging server.",
                                "Backups are kept in the folders Phone Backups and Laptop Backups."})
        out += "broadcast message: " + std::to_string(store.addBroadcast(message)) + "\n";
    // One line per environment; the text {port} is stored literally, not filled in here.
    store.setSetting("environments", "Production:{port}\nTrial:{port}\n");
    out += "environments: Production and Trial on the server's own port\n";
    store.setSetting("loginTest", "true");
    out += "loginTest answer: true\n";
    return out;
}
