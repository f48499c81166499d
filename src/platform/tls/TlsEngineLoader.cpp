// Loading the TLS module: looked for in the build tree when the program runs from there, else
// beside the installed sound program. Loaded once and never unloaded: sessions and the engine
// live in it.
#include "platform/tls/TlsEngine.h"

#include "common/BuildSettings.h"
#include "common/ProgramFiles.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

namespace {

QString Tr(const char *text)
{
    return QCoreApplication::translate("TlsEngine", text);
}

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
        void *module = ::dlopen(QFile::encodeName(file).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!module)
            return {nullptr, Tr("the TLS module could not be loaded: %1").arg(QString::fromLocal8Bit(::dlerror()))};
        using Entry = TlsEngine *(*)();
        auto entry = reinterpret_cast<Entry>(::dlsym(module, QUENBY_TLS_ENGINE_ENTRY));
        if (!entry)
            return {nullptr, Tr("%1 is not Quenby's TLS module").arg(file)};
        return {entry(), {}};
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
