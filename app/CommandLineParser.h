#pragma once

#include <QCommandLineParser>
#include <QString>

class QApplication;

// Host ids: who started the updater. Compared case-sensitively as whole strings.
extern const QString kHostNone;
extern const QString kHostPanora;
extern const QString kHostOstraLight;
extern const QString kHostOstraDark;
extern const QString kHostTamo;

// Option names, and the keys inside a target value.
extern const QString kArgHost;
extern const QString kArgTarget;
extern const QString kArgUnpack;
extern const QString kArgEnableLogs;
extern const QString kArgOverrideFwCheck; // reserved: no option of this name is offered
extern const QString kArgVerifyFwResources;
extern const QString kArgTargetPID;
extern const QString kArgTargetUnitId;
extern const QString kArgTargetSerial;
extern const QString kArgTargetValueSeparator;

struct ParsedCommandLineData {
    QString target;
    QString host; // empty for "NONE", as without the option
    QString hashFile;
    bool unpack = false;
    bool log = false;
    bool overrideFwCheck = false; // no option sets it
};

class CommandLineParser {
public:
    CommandLineParser();

    // A command-line error ends the process with the parser's message and a failure status.
    ParsedCommandLineData parse(const QApplication& application);

private:
    void configureParser();

    QCommandLineParser m_parser;
};
