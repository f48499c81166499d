// The result of a check as a status bar's custom block reads it. A pure function of the result, so
// that every mode that reports a check (the check from the command line, a running Quenby's last
// one) prints it the same way.
//   waybar    one line of JSON: "text" the number of new messages or nothing, "tooltip" the count
//             line or the reason, "class" (and "alt") "new", "none" or "error"; exit status 0.
//   i3blocks  three lines, full_text, short_text and the colour; exit status 33 (urgent) when there
//             is new mail, else 0 (i3blocks blanks a block whose command ends with another).
#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

enum class StatusBarFormat { Waybar, I3blocks };

// The format a --format value names, nothing for a name that is none of them.
std::optional<StatusBarFormat> StatusBarFormatNamed(const QString &name);

struct CheckReport {
    // Whether a check was made (or tried). False when there is no count to show and nothing failed
    // (not checked yet, no Quenby running): then `problem` says why, and the block shows "none".
    bool checked = false;
    qint32 newCount = 0;
    qint32 total = 0;
    QString countLine; // as the window's Last Status shows it (" 5 New Message(s),  5 Total.")
    QString problem;   // what went wrong, on one line; a check that failed has one
};

struct StatusBarOutput {
    QString text; // what goes to standard output, ending with a line break
    int exitCode = 0;
};

StatusBarOutput FormatForStatusBar(StatusBarFormat format, const CheckReport &report);
