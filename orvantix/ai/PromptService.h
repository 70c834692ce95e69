#pragma once

#include "core/CaptureContext.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

namespace orvantix {

// The two texts sent to a model for one request.
struct PromptPair {
    QString system;
    QString user;

    friend bool operator==(const PromptPair&, const PromptPair&) = default;
};

// Turns a capture (its recognised text and context) into the prompt pair of
// its scene. Every scene is a template of a role, a task and rules, put
// together by buildPrompt. The builders keep no state; the output language is
// read from the settings at every call, so they may run on any thread.
class PromptService {
public:
    static PromptService& shared();

    PromptPair explainPrompt(const QString& text, const PromptContext& context) const;
    PromptPair summaryPrompt(const QString& text, const PromptContext& context) const;
    PromptPair rephrasePrompt(const QString& text, const PromptContext& context) const;
    PromptPair translatePrompt(const QString& text, const PromptContext& context) const;
    PromptPair chatReplyPrompt(const QString& text, const PromptContext& context) const;
    PromptPair customTaskPrompt(const QString& text, const PromptContext& context) const;

    // The TODO scene: the answer's JSON keys and the rules with the date, the
    // time zone, the day parts and the titles of the user's calendars and
    // reminder lists, which it asks of the reminders service (awaited; fails
    // with the service's error when a list cannot be read).
    QCoro::Task<PromptPair> todoPrompt(QString text, PromptContext context) const;
    // The short local times of the "Morning", "Afternoon" and "Evening"
    // settings (seconds since 1970; 0 while unset).
    static QStringList dayPeriodTimes();

    // The common assembly. System prompt: "Act as a <role>. You should
    // <task>", the rules joined with "; " and the context line, in three
    // paragraphs. User prompt: the text in double quotes (nothing escaped),
    // preceded by the refinement when the context carries one.
    static PromptPair buildPrompt(const QString& role, const QString& task, const QStringList& rules,
                                  const QString& text, const PromptContext& context);

    // The context line: the application, the user's locale and the user
    // role, each only when present, joined with ", ".
    static QString contextDescription(const PromptContext& context);

    // Role "expert" with the given task and the output-language rule alone.
    static PromptPair expertPrompt(const QString& text, const PromptContext& context, const QString& task);

    // "output language try to be <language>" for the stored output language.
    static QString languageRule();
};

} // namespace orvantix
