// Small operations that many windows share: fitting a caption into a width,
// the blank icon of pop-up buttons, the three-button question, the 1/0 form of
// Booleans, and the two shared folders that App.FindFolders publishes.
#pragma once

#include <QFont>
#include <QImage>
#include <QString>

namespace kestovan::BuilderModule {

// The Components and Configurations folders of the shared data root; empty
// until App.FindFolders has run, replaced by each of its calls.
inline QString ComponentsFolder;
inline QString ConfigurationsFolder;

// A user's or a server's name as a window shows it: without the characters
// that set the direction of text (marks, embeddings, overrides, isolates), so
// that no name shows reversed or turns the text that follows it.
QString ShownName(const QString& name);

// The font that every control draws with ("System"): Inter, in pixels.
QFont SystemFont(int pixelSize, bool bold);

// The text, or as much of it as fits into `maximum` pixels followed by "..",
// cut between whole characters; ".." alone when not even one character fits
// with it. The work follows the width, not the text's length, and a text
// fitted once into a width is answered from memory after that.
QString CutString(const QString& text, int maximum, int size, bool bold);
// How many times CutString has measured a text so far; a repaint of captions
// that it has fitted before adds nothing.
qint64 CutStringMeasurements();

// A transparent square of size x size pixels; grey when shaded. The icon
// number does not change it.
QImage GetIcon(int number, int size, bool shaded);

// Asks a modal question and answers Keyword::Action, Keyword::Alternative or
// Keyword::Cancel for the button pressed, or an empty text for any other way
// of closing. An empty action caption shows "genl.cont"; a button with an
// empty caption is not shown.
QString AskUser(const QString& title, const QString& message, const QString& action,
                const QString& cancel, const QString& alternative, bool caution);

// "1" or "0".
QString ConvertBool(bool value);
// True for "1" and "true" in any case; every other text is false.
bool ConvertString(const QString& text);

// Bytes read from a file or a peer, taken as UTF-8. Despite their names,
// DecodeHTML and EncodeHTML form and resolve no character entities: module
// files and configuration files rely on "&", "<" and ">" passing unchanged.
QString Conv(const QByteArray& bytes);
QString DecodeHTML(const QByteArray& bytes);
QByteArray EncodeHTML(const QString& text);

} // namespace kestovan::BuilderModule
