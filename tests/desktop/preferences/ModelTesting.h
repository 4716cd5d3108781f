// What the page model tests share: a sender that records what a model sends
// to its server, and a page that only holds its form.
#pragma once

#include "desktop/preferences/PrefRecord.h"
#include "desktop/preferences/RecordModel.h"

#include <QList>
#include <QString>
#include <gtest/gtest.h>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace kestovan::test {

// Writes the separator bytes as <2>, <28> and <29>, so that a failed
// comparison shows where the fields are.
inline QString visible(QString text)
{
    text.replace(PrefRecord::NameSeparator, QStringLiteral("<2>"));
    text.replace(PrefRecord::FieldSeparator, QStringLiteral("<28>"));
    text.replace(PrefRecord::SubFieldSeparator, QStringLiteral("<29>"));
    return text;
}

struct SentMessage
{
    QString keyword;
    QString value;
};

class RecordingSender
{
public:
    QList<SentMessage> sent;
    bool connected = true;

    // The value of the last write ("kWPR"); empty when none was sent.
    QString lastWrite() const
    {
        for (qsizetype i = sent.size() - 1; i >= 0; --i) {
            if (sent[i].keyword == QStringLiteral("kWPR"))
                return sent[i].value;
        }
        return {};
    }

    PrefRecord::Sender sender()
    {
        return [this](const QString& keyword, const QString& value) {
            if (!connected)
                return false;
            sent.append({keyword, value});
            return true;
        };
    }
};

template <typename Form> class FormPage final : public RecordPage<Form>
{
public:
    Form form;
    bool buttons = false;
    int fills = 0;

    Form read() const override { return form; }
    void fill(const Form& filled) override
    {
        form = filled;
        ++fills;
    }
    void enableButtons(bool on) override { buttons = on; }
};

} // namespace kestovan::test
