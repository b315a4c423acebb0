// The file choosers of the exchange and backup dialogs.
#include "domain/exchange/exchangefile.h"
#include "domain/settings/settings.h"
#include "exchange/exchange.h"
#include "platform/core/codepage.h"
#include "platform/core/path.h"
#include "platform/core/text.h"
#include "platform/ui/controls.h"
#include "platform/ui/msgbox.h"
#include "state/program.h"

namespace korvan::exchange {

namespace {

// The folder setting for a chosen file: its folder as the program writes paths, with a closing
// backslash, in the letter case it has (padded to the setting's 38 characters when shorter).
Bytes folderSetting(const fs::path& chosen) {
    // A bare file name has an empty parent path, so the current folder is used instead.
    Bytes folder =
        domain::settings::programFolder(chosen.parent_path().empty() ? fs::current_path() : chosen.parent_path());
    // A trailing backslash is ensured; an empty result becomes a single backslash.
    if (folder.empty() || folder.back() != '\\') folder += '\\';
    return folder.size() < 38 ? padr(folder, 38) : folder;
}

std::optional<fs::path> choose(ui::Window* owner, bool save, std::u8string_view title, const Bytes& setting,
                               const Bytes& name) {
    ui::FileDialogRequest req;
    req.save = save;
    req.title = cp(title);
    // The starting folder is resolved from the setting against the start folder, and the proposed
    // name is converted from code page 850 to UTF-8 for the dialog.
    req.folder = domain::settings::dialogFolder(setting, program::startFolder()).string();
    req.proposedName = narrowUtf8(cp850ToUtf8(name));
    const std::optional<std::string> chosen = save ? ui::fileSaveDialog(owner, req) : ui::fileOpenDialog(owner, req);
    // Both cancelling and an empty choice give nullopt.
    if (!chosen || chosen->empty()) return std::nullopt;
    return fs::path(*chosen);
}

}  // namespace

std::optional<fs::path> DIRIMP(ui::Window* owner, ui::Static* caption) {
    const auto chosen = choose(owner, false, u8"Didavero-Import von:", domain::settings::INVIMPF(),
                               Bytes(domain::exchange::kExchangeFile));
    if (!chosen) return std::nullopt;
    // The chosen folder is stored and the settings are saved before the caption changes, so a
    // later import starts from it.
    domain::settings::setINVIMPF(Value(folderSetting(*chosen)));
    domain::settings::saveSettings(domain::settings::kSaveInv, program::startFolder());
    if (caption) caption->setCaption(cp(u8"Import von  ") + utf8ToCp850(chosen->u8string()) + cp(u8" ..."));
    return chosen;
}

std::optional<fs::path> DIREXP(ui::Window* owner, ui::Static* caption) {
    const auto chosen = choose(owner, true, u8"Didavero-Export nach:", domain::settings::INVEXPF(),
                               Bytes(domain::exchange::kExchangeFile));
    if (!chosen) return std::nullopt;
    // The export folder setting is written and saved before the caption shows the target.
    domain::settings::setINVEXPF(Value(folderSetting(*chosen)));
    domain::settings::saveSettings(domain::settings::kSaveInv, program::startFolder());
    if (caption)
        caption->setCaption(cp(u8"Bitte warten Export nach ") + utf8ToCp850(chosen->u8string()) +
                            cp(u8" wird ausgeführt ..."));
    return chosen;
}

std::optional<fs::path> EXPDIR(ui::Window* oOwner, ui::Static* oCaption, const Bytes& cName) {
    // Shares the INVEXPF setting with DIREXP, so a backup folder becomes the next export's
    // starting folder, and the other way round.
    const auto chosen = choose(oOwner, true, u8"Didavero-Datensicherung nach:", domain::settings::INVEXPF(), cName);
    if (!chosen) return std::nullopt;
    domain::settings::setINVEXPF(Value(folderSetting(*chosen)));
    domain::settings::saveSettings(domain::settings::kSaveInv, program::startFolder());
    if (oCaption)
        oCaption->setCaption(cp(u8"Bitte warten Export nach ") + utf8ToCp850(chosen->u8string()) +
                             cp(u8" wird ausgeführt ..."));
    return chosen;
}

}  // namespace korvan::exchange
