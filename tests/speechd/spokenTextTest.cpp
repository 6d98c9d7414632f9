// What a speech-dispatcher message becomes before the voice reads it: SSML pieces and marks,
// key names, single characters, punctuation read aloud.
#include <gtest/gtest.h>

#include "speechd/spokenText.h"
#include "speechd/ssmlText.h"

namespace {

// Pieces in one line: text as it stands, spelled text in {}, marks in [], a tone as ^.
std::string shown(const std::vector<SpeechPiece>& pieces) {
  std::string out;
  for (const SpeechPiece& p : pieces) {
    switch (p.kind) {
      case SpeechPiece::Kind::Text: out += p.spell ? "{" + p.text + "}" : p.text; break;
      case SpeechPiece::Kind::Mark: out += "[" + p.text + "]"; break;
      case SpeechPiece::Kind::Tone: out += "^"; break;
    }
  }
  return out;
}

TEST(Ssml, TagsGoEntitiesAreDecodedMarksStayInPlace) {
  struct Case {
    const char* ssml;
    const char* pieces;  // Windows-1252
  };
  const Case cases[] = {
      {"<speak>Ol\xC3\xA1, mundo.</speak>", "Ol\xE1, mundo."},
      {"Texto sem marca\xC3\xA7\xC3\xA3o", "Texto sem marca\xE7\xE3o"},
      {"<speak>Um<mark name=\"__spd_id_0\"/> dois<mark name='x y'/></speak>", "Um[__spd_id_0] dois[x y]"},
      {"<speak>a &lt; b &amp;&amp; c &gt; d &quot;e&quot; &apos;f&apos;</speak>", "a < b && c > d \"e\" 'f'"},
      {"<speak>&#233;&#xE7;&#x20AC; &nbsp;&unknown; &</speak>", "\xE9\xE7\x80 &nbsp;&unknown; &"},
      {"<speak>Diga <say-as interpret-as=\"characters\">Abc</say-as> agora</speak>", "Diga {Abc} agora"},
      {"<speak><say-as interpret-as=\"spell\">x</say-as><say-as interpret-as=\"date\">1/2</say-as></speak>", "{x}1/2"},
      {"<speak><sub alias=\"Organiza\xC3\xA7\xC3\xA3o\">ONU</sub> fala</speak>", " Organiza\xE7\xE3o  fala"},
      {"<speak>a<break time=\"1s\"/>b<s>c</s><p>d</p></speak>", "a b c  d "},
      {"<speak><!-- nada --><![CDATA[<cru>]]><?xml x?></speak>", "<cru>"},
      {"<speak>5 < 6 e 7 > 3</speak>", "5 < 6 e 7 > 3"},  // unescaped: no tag begins with a blank
      {"x <y", "x <y"},  // a tag that never closes is text
      {"<speak><emphasis level='strong'>forte</emphasis> <prosody rate='fast'>r\xC3\xA1pido</prosody></speak>",
       "forte r\xE1pido"},
      {"<speak><mark name=\"\"/>vazio</speak>", "vazio"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(shown(ParseSsml(c.ssml)), c.pieces) << c.ssml;
}

TEST(Ssml, MalformedMarkupNeverThrowsAndKeepsTheText) {
  for (const char* ssml : {"<speak", "<<<>>>", "<mark name=\"a", "</say-as></say-as>texto", "<say-as interpret-as=characters>ab",
                           "&#99999999999;", "<sub alias='x'>sem fim"}) {
    EXPECT_NO_THROW(ParseSsml(ssml)) << ssml;
  }
  EXPECT_EQ(shown(ParseSsml("</say-as></say-as>texto")), "texto");
  EXPECT_EQ(shown(ParseSsml("<say-as interpret-as=characters>ab")), "{ab}");
}

TEST(SpokenText, KeyNames) {
  struct Case {
    const char* key;
    const char* pieces;
  };
  const Case cases[] = {
      {"a", "{a}"},
      {"A", "{A}"},
      {"enter", "\xEAnter"},
      {"control_alt_delete", "contr\xF3laltdil\xEDt"},
      {"shift_kp-enter", "xiftteclado num\xE9rico \xEAnter"},
      {"kp-*", "teclado num\xE9rico asterisco"},
      {"f12", "\xE9" "fe 12"},
      {"_", "{_}"},
      {"\xC3\xA7", "{\xE7}"},
      {"double-quote", "aspas"},
      {"some-new-key", "some new key"},
  };
  for (const Case& c : cases) EXPECT_EQ(shown(KeyPieces(c.key)), c.pieces) << c.key;
}

TEST(SpokenText, SingleCharacters) {
  EXPECT_EQ(shown(CharPieces("space")), "espa\xE7o");
  EXPECT_EQ(shown(CharPieces(" ")), "espa\xE7o");
  EXPECT_EQ(shown(CharPieces("\xC3\xA3")), "{\xE3}");
  EXPECT_EQ(shown(CharPieces("?")), "{?}");
  EXPECT_EQ(shown(CharPieces("")), "");
}

TEST(SpokenText, PunctuationModes) {
  const std::string text = "a, b; c# d@e.";
  struct Case {
    Punctuation mode;
    const char* read;
  };
  const Case cases[] = {
      {Punctuation::None, "a, b; c# d@e."},
      {Punctuation::Some, "a, b; c sinal de n\xFAmero  d arr\xF4" "ba e."},
      {Punctuation::Most, "a, b; c sinal de n\xFAmero  d arr\xF4" "ba e."},
      {Punctuation::All, "a, b ponto e v\xEDrgula  c sinal de n\xFAmero  d arr\xF4" "ba e ponto "},
  };
  for (const Case& c : cases) EXPECT_EQ(WithPunctuation(text, c.mode), c.read) << static_cast<int>(c.mode);
}

}  // namespace
