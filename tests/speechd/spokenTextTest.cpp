// What a speech-dispatcher message becomes before the voice reads it: SSML pieces and marks,
// key names, single characters, punctuation read aloud.
#include <gtest/gtest.h>

#include "speechd/spokenText.h"
#include "speechd/ssmlText.h"

namespace {

// Pieces in one line: text as it stands, spelled text in {}, marks in [], a tone as ^, a pause as
// its milliseconds in ().
std::string shown(const std::vector<SpeechPiece>& pieces) {
  std::string out;
  for (const SpeechPiece& p : pieces) {
    switch (p.kind) {
      case SpeechPiece::Kind::Text: out += p.spell ? "{" + p.text + "}" : p.text; break;
      case SpeechPiece::Kind::Mark: out += "[" + p.text + "]"; break;
      case SpeechPiece::Kind::Tone: out += "^"; break;
      case SpeechPiece::Kind::Pause: out += "(" + std::to_string(p.pauseMs) + ")"; break;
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
      {"<speak>a<break time=\"1s\"/>b<s>c</s><p>d</p></speak>", "a(1000) b c  d "},
      {"<speak><!-- nada --><![CDATA[<cru>]]><?xml x?></speak>", "<cru>"},
      {"<speak>5 < 6 e 7 > 3</speak>", "5 < 6 e 7 > 3"},  // unescaped: no tag begins with a blank
      {"x <y", "x <y"},  // a tag that never closes is text
      {"<speak><emphasis level='strong'>forte</emphasis> <prosody rate='fast'>r\xC3\xA1pido</prosody></speak>",
       "forte r\xE1pido"},
      {"<speak><mark name=\"\"/>vazio</speak>", "vazio"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(shown(parseSsml(c.ssml)), c.pieces) << c.ssml;
}

// What SSML 1.1 asks of each element the voice reads: a pause of the break's time or strength, the
// alias of <sub>, letters or an ordinal for <say-as>, the content of an <audio> it does not fetch.
TEST(Ssml, BreakSubSayAsAndAudio) {
  struct Case {
    const char* ssml;
    const char* pieces;
  };
  const Case cases[] = {
      {"a<break time=\"1s\"/>b", "a(1000) b"},
      {"a<break time='250ms'/>b", "a(250) b"},
      {"a<break time=' 1.5s '/>b", "a(1500) b"},
      {"a<break/>b", "a(400) b"},  // neither time nor strength: a medium break
      {"a<break strength='x-weak'/>b<break strength='strong'/>c<break strength='x-strong'/>d", "a(100) b(700) c(1000) d"},
      {"a<break strength='none'/>b", "a b"},
      {"a<break time='1s' strength='weak'/>b", "a(1000) b"},  // the time wins
      {"a<break time='999h'/>b<break time='-1s'/>c<break time='depressa'/>d", "a b c d"},  // unreadable: no pause
      {"a<break time='600s'/>b", "a(60000) b"},  // at most a minute
      {"<sub alias='Organiza\xC3\xA7\xC3\xA3o das Na\xC3\xA7\xC3\xB5" "es Unidas'>ONU</sub>",
       " Organiza\xE7\xE3o das Na\xE7\xF5" "es Unidas "},
      {"<say-as interpret-as='digits'>123</say-as>", "{123}"},
      {"o <say-as interpret-as='ordinal'>2</say-as> lugar", "o 2\xBA lugar"},
      {"<say-as interpret-as='cardinal'>21</say-as> <say-as interpret-as='date' format='dmy'>1/2/2024</say-as>",
       "21 1/2/2024"},
      {"<audio src='http://exemplo/som.wav'>um sino<desc>sino</desc></audio> toca", "um sino toca"},
      {"<audio src='x.wav'/>nada", "nada"},
  };
  for (const Case& c : cases) EXPECT_EQ(shown(parseSsml(c.ssml)), c.pieces) << c.ssml;
}

// <prosody> and <emphasis> scale the rate, pitch and volume of their text, nested ones on the
// outer ones; a value that does not read leaves them as they were.
TEST(Ssml, ProsodyAndEmphasisScaleTheirText) {
  struct Case {
    const char* ssml;
    double rate, pitch, volume;  // of the piece "x"
  };
  const Case cases[] = {
      {"<prosody rate='fast'>x</prosody>", 1.5, 1, 1},
      {"<prosody rate='x-slow'>x</prosody>", 0.5, 1, 1},
      {"<prosody rate='150%'>x</prosody>", 1.5, 1, 1},
      {"<prosody rate='+50%'>x</prosody>", 1.5, 1, 1},
      {"<prosody rate='2'>x</prosody>", 2, 1, 1},
      {"<prosody pitch='high'>x</prosody>", 1, 1.15, 1},
      {"<prosody pitch='+12st'>x</prosody>", 1, 2, 1},
      {"<prosody pitch='-20%'>x</prosody>", 1, 0.8, 1},
      {"<prosody pitch='300Hz' rate='lento'>x</prosody>", 1, 1, 1},
      {"<prosody volume='+6dB'>x</prosody>", 1, 1, 1.995},
      {"<prosody volume='silent'>x</prosody>", 1, 1, 0},
      {"<prosody rate='fast'><prosody rate='fast' pitch='low'>x</prosody></prosody>", 2.25, 0.85, 1},
      {"<emphasis level='strong'>x</emphasis>", 0.8, 1.15, 1.3},
      {"<emphasis>x</emphasis>", 0.9, 1.08, 1.15},
      {"<emphasis level='reduced'>x</emphasis>", 1.15, 0.95, 0.8},
      {"<emphasis level='none'>x</emphasis>", 1, 1, 1},
  };
  for (const Case& c : cases) {
    const std::vector<SpeechPiece> pieces = parseSsml(c.ssml);
    ASSERT_EQ(pieces.size(), 1u) << c.ssml;
    EXPECT_EQ(pieces[0].text, "x") << c.ssml;
    EXPECT_NEAR(pieces[0].rate, c.rate, 0.01) << c.ssml;
    EXPECT_NEAR(pieces[0].pitch, c.pitch, 0.01) << c.ssml;
    EXPECT_NEAR(pieces[0].volume, c.volume, 0.01) << c.ssml;
  }
  // Outside the element the message's own settings come back.
  const std::vector<SpeechPiece> pieces = parseSsml("a <prosody rate='slow'>b</prosody> c");
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[1].text, "b");
  EXPECT_EQ(pieces[1].rate, 0.75);
  EXPECT_EQ(pieces[2].rate, 1.0);
  EXPECT_EQ(shown(parseSsml("</prosody></emphasis>texto<prosody>")), "texto");
}

TEST(Ssml, MalformedMarkupNeverThrowsAndKeepsTheText) {
  for (const char* ssml : {"<speak", "<<<>>>", "<mark name=\"a", "</say-as></say-as>texto", "<say-as interpret-as=characters>ab",
                           "&#99999999999;", "<sub alias='x'>sem fim"}) {
    EXPECT_NO_THROW(parseSsml(ssml)) << ssml;
  }
  EXPECT_EQ(shown(parseSsml("</say-as></say-as>texto")), "texto");
  EXPECT_EQ(shown(parseSsml("<say-as interpret-as=characters>ab")), "{ab}");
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
  for (const Case& c : cases) EXPECT_EQ(shown(keyPieces(c.key)), c.pieces) << c.key;
}

TEST(SpokenText, SingleCharacters) {
  EXPECT_EQ(shown(charPieces("space")), "espa\xE7o");
  EXPECT_EQ(shown(charPieces(" ")), "espa\xE7o");
  EXPECT_EQ(shown(charPieces("\xC3\xA3")), "{\xE3}");
  EXPECT_EQ(shown(charPieces("?")), "{?}");
  EXPECT_EQ(shown(charPieces("")), "");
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
  for (const Case& c : cases) EXPECT_EQ(withPunctuation(text, c.mode), c.read) << static_cast<int>(c.mode);
}

}  // namespace
