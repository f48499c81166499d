// Loading the TLS module: looked for in the build tree when the program runs from there, else
// beside the installed sound program. Its version is read before anything of it is called.
// Loaded once and never unloaded: sessions and the engine live in it.
#include "platform/tls/TlsEngine.h"

#include "common/BuildSettings.h"
#include "common/ProgramFiles.h"
#include "common/Translation.h"

#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

namespace {

struct LoadedEngine {
    TlsEngine *engine = nullptr;
    QString problem;
};

LoadedEngine Load()
{
    const QStringList candidates = ProgramFileCandidates(QStringLiteral(QUENBY_TLS_MODULE_FILE));
    for (const QString &file : candidates) {
        if (!QFileInfo(file).isFile())
            continue;
        LoadedEngine loaded;
        loaded.engine = LoadTlsModule(file, &loaded.problem);
        return loaded;
    }
    return {nullptr, Tr("the TLS module %1 is missing").arg(candidates.last())};
}

} // namespace

TlsEngine *SharedTlsEngine(QString *problem)
{
    static const LoadedEngine loaded = Load();
    if (!loaded.engine && problem)
        *problem = loaded.problem;
    return loaded.engine;
}

TlsEngine *LoadTlsModule(const QString &file, QString *problem)
{
    void *module = ::dlopen(QFile::encodeName(file).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        *problem = Tr("the TLS module could not be loaded: %1").arg(QString::fromLocal8Bit(::dlerror()));
        return nullptr;
    }
    const auto *entry = static_cast<const TlsModuleEntry *>(::dlsym(module, QUENBY_TLS_MODULE_ENTRY));
    unsigned version = entry ? entry->version : 0;
    if (!entry && ::dlsym(module, "QuenbyTlsEngine"))
        version = 1;
    if (version != kTlsModuleVersion || !entry->engine) {
        *problem = version == 0 ? Tr("%1 is not Quenby's TLS module").arg(file)
                                : Tr("the TLS module %1 is of version %2, where this program needs version %3: "
                                     "install the module that came with the program")
                                      .arg(file)
                                      .arg(version)
                                      .arg(kTlsModuleVersion);
        ::dlclose(module);
        return nullptr;
    }
    return entry->engine();
}
