// A stand-in plugin that writes every call it gets into the owner's "calls" property, so the
// record outlives the library. Built without TarnPlginGetCaption as well, as a library that lacks
// one of the twelve.
#include <QObject>
#include <QString>
#include <QVariant>

#include <cstring>

namespace {

void Record(QObject* owner, const QString& call)
{
    if (owner)
        owner->setProperty("calls", owner->property("calls").toString() + call + ";");
}

} // namespace

#define FAKE_API extern "C" __attribute__((visibility("default")))

// The name is made in a thread-local buffer, as a plugin may keep one: the module then has a
// thread-local block of its own in every thread that asks.
thread_local char t_name[24];

FAKE_API int TarnPlginGetName(char* buf)
{
    std::strcpy(t_name, "Fake");
    std::strcpy(buf, t_name);
    return 1;
}

// Where this thread's block is, for the test that places it.
FAKE_API char* FakeThreadLocalName() { return t_name; }

FAKE_API int TarnPlginGetDescription(char* buf)
{
    std::strcpy(buf, "Fake plugin");
    return 1;
}

FAKE_API int TarnPlginInit(QObject* owner, QObject* receiver, void* module)
{
    Record(owner, QString("Init(%1,%2)").arg(receiver ? receiver->objectName() : QString("-"))
                      .arg(reinterpret_cast<quintptr>(module), 0, 16));
    const QVariant result = owner->property("initResult");
    return result.isValid() ? result.toInt() : 1;
}

FAKE_API int TarnPlginOpen(QObject* owner)
{
    Record(owner, "Open");
    owner->setProperty("open", true);
    return 1;
}

FAKE_API int TarnPlginClose(QObject* owner)
{
    Record(owner, "Close");
    owner->setProperty("open", false);
    return 1;
}

FAKE_API int TarnPlginQuit(QObject* owner)
{
    Record(owner, "Quit");
    return 1;
}

FAKE_API void TarnPlginWriteProfile(QObject* owner, const char* path) { Record(owner, QString("WriteProfile(%1)").arg(path)); }

FAKE_API int TarnPlginReadProfile(QObject* owner, const char* path)
{
    Record(owner, QString("ReadProfile(%1)").arg(path));
    return 7;
}

FAKE_API int TarnPlginSetup(QObject* owner)
{
    Record(owner, "Setup");
    return 0;
}

FAKE_API int TarnPlginIsOpen(QObject* owner)
{
    Record(owner, "IsOpen");
    return owner->property("open").toBool() ? 1 : 0;
}

FAKE_API int TarnPlginSend(QObject* owner, const char*)
{
    Record(owner, "Send");
    return 1;
}

#ifndef FAKE_LACKS_CAPTION
FAKE_API int TarnPlginGetCaption(QObject* owner, char* buf)
{
    Record(owner, "GetCaption");
    std::strcpy(buf, "Fake");
    return 1;
}
#endif
