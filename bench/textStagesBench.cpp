// Throughput of the built-in voice's text stages, from a line of text to MBROLA phoneme lines, and
// the cost of loading the rule files. Runs on the project's data/ when it holds the five files,
// otherwise on the small fixture voice of the tests.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/ansi.h"
#include "common/speechText.h"
#include "synth/builtinConfig.h"
#include "synth/partOfSpeech.h"
#include "synth/textPipeline.h"
#include "synth/transcribe.h"
#include "synth/voiceData.h"
#include "tests/synth/fixtureVoice.h"

namespace {

// Written for this benchmark: ordinary prose with numbers, ordinals, abbreviations and symbols.
const char* const kText = R"(A cidade acordou cedo naquela segunda-feira de março. Às 6h30 os primeiros ônibus já desciam a avenida, cheios de trabalhadores que voltavam do fim de semana no interior, e o vendedor de café da esquina contava as moedas com a paciência de quem faz isso há 25 anos.
O Dr. Almeida chegou ao consultório às 8 horas, como sempre. Tinha 3 pacientes marcados antes do almoço e uma reunião com a Sra. Lúcia, diretora do hospital, sobre o orçamento de 2.500.000 reais para o próximo ano. Ninguém sabia ainda se o dinheiro daria para reformar a ala infantil.
Na escola do bairro, a professora pediu aos alunos do 5º ano que escrevessem uma redação sobre o rio que atravessa a cidade. Uma menina escreveu que o rio era mais velho que todas as casas, mais velho que a igreja e até mais velho que a avó dela, que tinha 97 anos e ainda lembrava das enchentes de 1941.
À tarde choveu forte. As calçadas se encheram de guarda-chuvas coloridos, os taxistas ligaram os limpadores de para-brisa e o trânsito parou por quase 40 minutos na ponte. Quem estava a pé se abrigou sob as marquises, reclamando do tempo, da prefeitura e do preço do pão, que subira 12,5% em um mês.
Quando a chuva passou, o céu ficou limpo e alaranjado. Os pescadores voltaram ao cais, as crianças saíram para brincar nas poças e o velho do café fechou a barraca, satisfeito: tinha vendido 143 copos, o melhor dia da semana. Amanhã, pensou, começaria tudo de novo.)";

// Doubles as the "already loaded" flag of loadEverything: empty means nothing has been read yet.
// It ends in a slash, since file names are appended to it directly.
std::string gDataDir;
VoiceData gVoice;
std::string gTempDir;  // the fixture voice's folder, removed at the end
std::vector<std::string> gParagraphs;
// Upper-cased words in the order of the text, repeats included, so frequent words weigh as much as
// they do in prose.
std::vector<std::string> gWords;
// Bytes of the Windows-1252 paragraphs without their line breaks; an accented letter counts once,
// not twice as in UTF-8.
size_t gChars = 0;

std::string dataDir() {
  std::string data = std::string(VOZUREDA_SOURCE_DIR) + "/data/";
  if (std::filesystem::exists(data + "portug.nrl") && std::filesystem::exists(data + "portug.pro")) return data;
  std::string templ = (std::filesystem::temp_directory_path() / "velisa-bench-XXXXXX").string();
  // mkdtemp overwrites the X's in place, so from here on templ holds the real folder name.
  if (!mkdtemp(templ.data())) std::abort();
  gTempDir = templ;
  fixtureVoice::write(templ + "/");
  return templ + "/";
}

// Called at the start of each benchmark, outside its timed loop, so that a filtered run of a
// single one still finds its data. Later calls return at once.
void loadEverything() {
  if (!gDataDir.empty()) return;
  gDataDir = dataDir();
  // A true result means failure here, the opposite of loadAbbreviations further down.
  if (loadVoiceData(ruleFiles({"br4", gDataDir, "portug"}), gVoice)) std::abort();

  // Converted before splitting, so that paragraphs, words and gChars all refer to the same
  // one-byte text.
  std::string text = ansi::speechTextFromUtf8(kText);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // The last paragraph has no line break after it. For "ab\ncd" the pieces are 0..2 and 3..5;
    // start then becomes 6, past the size of 5, and the loop ends.
    if (end == std::string::npos) end = text.size();
    gParagraphs.push_back(text.substr(start, end - start));
    gChars += end - start;
    start = end + 1;
  }
  for (const Token& token : segmentText(gVoice, normaliseText(gVoice, text))) {
    // Tokens with empty text carry no word; BM_TagTokens counts them as sentences.
    if (token.Text.empty()) continue;
    // Unsigned, because isalpha is undefined for negative values and accented letters are negative
    // where char is signed. The 0xC0 test admits those letters: "é" (0xE9) passes, "25" is
    // dropped.
    auto first = static_cast<unsigned char>(token.Text[0]);
    if (std::isalpha(first) || first >= 0xC0) gWords.push_back(ansi::upper(token.Text));
  }
}

// Takes the characters of one pass and must be called after the timed loop, when the iteration
// count is final. With kIsRate the library divides by the measured time: 2,000 characters over 500
// passes in 2 s give 500,000 chars/s.
void setCharsRate(benchmark::State& state, size_t chars) {
  state.counters["chars/s"] =
      benchmark::Counter(static_cast<double>(chars) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// One iteration is a pass over all paragraphs, which is why gChars is the right size for the rate.
void BM_Normalise(benchmark::State& state) {
  loadEverything();
  for (auto _ : state)
    for (const std::string& p : gParagraphs) benchmark::DoNotOptimize(normaliseText(gVoice, p));
  setCharsRate(state, gChars);
}
BENCHMARK(BM_Normalise);

void BM_TextToPhonemes(benchmark::State& state) {
  loadEverything();
  for (auto _ : state)
    for (const std::string& p : gParagraphs) benchmark::DoNotOptimize(textToPhonemes(gVoice, p));
  setCharsRate(state, gChars);
}
BENCHMARK(BM_TextToPhonemes);

// The whole road of the driver's speak call before the synthesizer.
void BM_TextToPhonemeLines(benchmark::State& state) {
  loadEverything();
  PhoneLineCarry carry;
  for (auto _ : state)
    for (const std::string& p : gParagraphs) benchmark::DoNotOptimize(textToPhonemeLines(gVoice, carry, p, 1.0, 1.0));
  setCharsRate(state, gChars);
}
BENCHMARK(BM_TextToPhonemeLines);

// The tagger alone, over the marked tokens of the text; "sentences/s" gives the time of one.
void BM_TagTokens(benchmark::State& state) {
  loadEverything();
  // Segmenting and marking happen here, before the timed loop, so that their cost stays out of the
  // result.
  std::vector<Tokens> marked;
  size_t sentences = 0;
  for (const std::string& p : gParagraphs) {
    marked.push_back(markSegments(gVoice, segmentText(gVoice, normaliseLine(gVoice, p))));
    // Adds 1 for each token with empty text and 0 for the others.
    for (const Token& t : marked.back()) sentences += t.Text.empty();
  }
  for (auto _ : state)
    for (Tokens& tokens : marked) {
      // The same token lists go in on each pass without a fresh copy, so later passes start from
      // whatever an earlier one left in them. Copying inside the loop would add its own cost to
      // the figure.
      tagTokens(gVoice.exceptions, tokens);
      benchmark::DoNotOptimize(tokens);
    }
  // The time of one sentence is the reciprocal: 50,000 sentences/s means 20 microseconds each.
  state.counters["sentences/s"] = benchmark::Counter(static_cast<double>(sentences * state.iterations()),
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TagTokens);

// Feeds the words one at a time, leaving out normalising and segmenting, and reports the same run
// both per letter and per word.
void BM_TranscribeWords(benchmark::State& state) {
  loadEverything();
  size_t letters = 0;
  for (const std::string& w : gWords) letters += w.size();
  PhoneLines out;
  for (auto _ : state) {
    for (const std::string& w : gWords) {
      // Emptied for each word, so the output cannot pile up over the passes and distort the
      // timing.
      out.clear();
      transcribeWordToken(gVoice, w, out);
    }
    benchmark::DoNotOptimize(out);
  }
  setCharsRate(state, letters);
  state.counters["words/s"] = benchmark::Counter(static_cast<double>(gWords.size() * state.iterations()),
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TranscribeWords);

void BM_LoadRulesAndExceptions(benchmark::State& state) {
  loadEverything();
  // Must follow loadEverything, which sets gDataDir and, for the fixture voice, writes the files
  // read here.
  const RuleFilePaths paths = ruleFiles({"br4", gDataDir, "portug"});
  // Loaded again into one object, as the loaders alone cost: a fresh object adds its allocations.
  VoiceData voice;
  for (auto _ : state)
    if (loadVoiceData(paths, voice, {VoiceFile::Rules, VoiceFile::Exceptions})) state.SkipWithError("rules");
}
BENCHMARK(BM_LoadRulesAndExceptions);

void BM_LoadAbbreviations(benchmark::State& state) {
  loadEverything();
  AbbreviationDictionary abbreviations;
  for (auto _ : state)
    if (!loadAbbreviations(gDataDir + "portug.abr", abbreviations)) state.SkipWithError("abbreviations");
}
BENCHMARK(BM_LoadAbbreviations);

// Reuses one VoiceData for all passes, like BM_LoadRulesAndExceptions, so the two load figures can
// be compared.
void BM_LoadProsodyAndDiphones(benchmark::State& state) {
  loadEverything();
  const RuleFilePaths paths = ruleFiles({"br4", gDataDir, "portug"});
  VoiceData voice;
  for (auto _ : state)
    if (loadVoiceData(paths, voice, {VoiceFile::Prosody, VoiceFile::Diphones})) state.SkipWithError("prosody");
}
BENCHMARK(BM_LoadProsodyAndDiphones);

}  // namespace

int main(int argc, char** argv) {
  // Initialize takes the library's own flags out of argv; whatever is left over is then reported
  // as unrecognized.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Only after all runs, since the load benchmarks read the folder each time. gTempDir stays empty
  // when the project's data/ is used, so that folder is not removed.
  if (!gTempDir.empty()) std::filesystem::remove_all(gTempDir);
  return 0;
}
