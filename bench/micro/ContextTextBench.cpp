// Cost of the character-counting rules on large field values: the paster verifies against whole fields,
// and the context reader may cut the text before the caret out of a whole document.
#include <benchmark/benchmark.h>

#include <string>

#include "helper/context/ContextPolicy.hpp"
#include "helper/context/PastePolicy.hpp"
#include "helper/text/Graphemes.hpp"

namespace {

using tolva::helper::context::ContextPolicy;
using tolva::helper::context::PastePolicy;

// Prose with accents, combining marks and emoji sequences, about `bytes` long.
std::string mixedText(std::size_t bytes) {
    const std::string piece =
        "Caf\u00e9 cre\u0300me, na\u00efve \U0001F44D\U0001F3FD and "
        "\U0001F468\u200D\U0001F469\u200D\U0001F467 "
        "over plain ASCII words.\n";
    std::string text;
    while (text.size() < bytes) {
        text += piece;
    }
    return text;
}

void BM_GraphemeCount(benchmark::State& state) {
    const std::string text = mixedText(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(tolva::helper::text::graphemeCount(text));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_GraphemeCount)->Arg(64)->Arg(20'000)->Arg(1'000'000);

void BM_TextBeforeAtTheEnd(benchmark::State& state) {
    const std::string text = mixedText(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(ContextPolicy::textBefore(text, 1 << 30, ContextPolicy::maxTextBefore));
    }
}
BENCHMARK(BM_TextBeforeAtTheEnd)->Arg(1'000)->Arg(1'000'000);

// The growth rule, the slowest path: no containment, so every length is counted.
void BM_VerifyGrowth(benchmark::State& state) {
    const std::string before = mixedText(static_cast<std::size_t>(state.range(0)));
    const std::string after = before + "something else entirely";
    for (auto _ : state) {
        benchmark::DoNotOptimize(PastePolicy::verify(before, after, "the dictated sentence"));
    }
}
BENCHMARK(BM_VerifyGrowth)->Arg(1'000)->Arg(1'000'000);

}  // namespace
