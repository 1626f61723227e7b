/*
 * Fills a database with made-up but repeatable candidates, tests, evaluations and hires. load()
 * first has loadReference() write the companies, tests and situations, then writes the candidate
 * rows in a second transaction. Its choices come from one generator with a fixed seed, so the same
 * candidate count and date give the same rows; adding, removing or reordering a draw changes what
 * follows it.
 */
#include "server/demo_data.h"

#include "server/db/batch_insert.h"

#include <array>
#include <cstdint>
#include <set>
#include <string>

namespace qrv::server {
namespace {

// splitmix64: tiny, fast and identical on every platform (the standard distributions are not).
class Random {
public:
    explicit Random(std::uint64_t seed) : m_state(seed) {}
    std::uint64_t next()
    {
        // Unsigned overflow wraps by definition, so the sequence depends on the seed alone.
        std::uint64_t z = (m_state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // n must be above zero; the result lies in 0 to n - 1.
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
    // chance(25) holds for draws 0 to 24; the draw is used up whether it holds or not.
    bool chance(int percent) { return below(100) < percent; }

private:
    std::uint64_t m_state;
};

template <std::size_t N> const char* pick(Random& r, const std::array<const char*, N>& a)
{
    return a[static_cast<std::size_t>(r.below(static_cast<int>(N)))];
}

const std::array<const char*, 48> kFirstNames = {
    "Ana",     "Maria",   "Juliana",  "Fernanda",  "Patrícia", "Camila",  "Aline",    "Bruna",
    "Letícia", "Beatriz", "Larissa",  "Gabriela",  "Mariana",  "Renata",  "Carla",    "Vanessa",
    "Daniela", "Luciana", "Priscila", "Tatiane",   "Adriana",  "Simone",  "Isabela",  "Raquel",
    "José",    "João",    "Antônio",  "Francisco", "Carlos",   "Paulo",   "Pedro",    "Lucas",
    "Luiz",    "Marcos",  "Gabriel",  "Rafael",    "Daniel",   "Marcelo", "Bruno",    "Eduardo",
    "Felipe",  "Rodrigo", "Gustavo",  "Thiago",    "Fábio",    "André",   "Leonardo", "Ricardo"};

const std::array<const char*, 40> kSurnames = {
    "Silva",     "Santos",    "Oliveira", "Souza",   "Rodrigues", "Ferreira", "Alves",      "Pereira",
    "Lima",      "Gomes",     "Costa",    "Ribeiro", "Martins",   "Carvalho", "Almeida",    "Lopes",
    "Soares",    "Fernandes", "Vieira",   "Barbosa", "Rocha",     "Dias",     "Nascimento", "Andrade",
    "Moreira",   "Nunes",     "Marques",  "Machado", "Mendes",    "Freitas",  "Cardoso",    "Ramos",
    "Gonçalves", "Santana",   "Teixeira", "Araújo",  "Correia",   "Moura",    "Cavalcanti", "Batista"};

struct Named {
    const char* code;
    const char* name;
};

// load() picks among these with a literal 3, so a company added here is not used until that number
// changes too.
const std::array<Named, 3> kCompanies = {
    {{"01", "Matriz São Paulo"}, {"02", "Filial Rio de Janeiro"}, {"03", "Filial Belo Horizonte"}}};

const std::array<Named, 15> kTests = {{{"001", "Português"},
                                       {"002", "Matemática"},
                                       {"003", "Raciocínio Lógico"},
                                       {"004", "Inglês"},
                                       {"005", "Redação"},
                                       {"006", "Informática Básica"},
                                       {"007", "Excel Avançado"},
                                       {"008", "Digitação"},
                                       {"009", "Psicotécnico"},
                                       {"010", "Dinâmica de Grupo"},
                                       {"011", "Entrevista RH"},
                                       {"012", "Entrevista Técnica"},
                                       {"013", "Conhecimentos Gerais"},
                                       {"014", "Atendimento"},
                                       {"015", "Liderança"}}};

// Positions matter as well as codes: load() draws a test's situation from the first five entries
// and uses indexes 3 and 5 by number for approved and hired candidates.
const std::array<Named, 8> kSituations = {{{"01", "Em Análise"},
                                           {"02", "Aguardando Teste"},
                                           {"03", "Em Entrevista"},
                                           {"04", "Aprovado"},
                                           {"05", "Reprovado"},
                                           {"06", "Contratado"},
                                           {"07", "Desistente"},
                                           {"08", "Banco de Talentos"}}};

const std::array<const char*, 6> kTestGrades = {"Excelente", "Ótimo",        "Bom",
                                                "Regular",   "Insuficiente", "Acima da média"};
const std::array<const char*, 6> kTestComments = {"Concluiu o teste no tempo previsto.",
                                                  "Demonstrou boa concentração.",
                                                  "Teve dificuldade nas questões finais.",
                                                  "Resultado compatível com a vaga.",
                                                  "Refazer em seis meses.",
                                                  "Sem observações."};
const std::array<const char*, 5> kEvalGrades = {"Apto", "Apto com ressalvas", "Inapto", "Destaque",
                                                "Em observação"};
const std::array<const char*, 6> kEvalComments = {
    "Perfil alinhado à vaga.",        "Boa comunicação e postura.", "Precisa de experiência na área.",
    "Indicado para a próxima etapa.", "Disponibilidade imediata.",  "Pretensão salarial acima da faixa."};

std::string isoDate(const QDate& d)
{
    return d.toString(QStringLiteral("yyyy-MM-dd")).toStdString();
}

} // namespace

std::string DemoData::candidateCode(int n, int candidates)
{
    // At least six digits, more when the highest number needs them: 42 of 500 gives "000042", 42
    // of 1234567 gives "0000042". The codes of one load thus have equal length and sort as text in
    // numeric order.
    const int width = std::max(6, static_cast<int>(std::to_string(candidates).size()));
    std::string s = std::to_string(n);
    // The max keeps the padding from going negative, and so from becoming a huge unsigned count,
    // when n has more digits than the width.
    return std::string(static_cast<std::size_t>(std::max(0, width - static_cast<int>(s.size()))), '0') + s;
}

void DemoData::loadReference(DbConnection& db)
{
    Transaction tx(db, true);
    {
        BatchInsert ins(db, "EMPRESA", {"CDEMPRESA", "NMEMPRESA"});
        for (const auto& c : kCompanies)
            ins.add({c.code, c.name});
    }
    {
        BatchInsert ins(db, "TESTESELEC", {"CDTESTE", "NMTESTE"});
        for (const auto& t : kTests)
            ins.add({t.code, t.name});
    }
    {
        BatchInsert ins(db, "SITUCAND", {"CDSITUCAND", "NMSITUCAND"});
        for (const auto& s : kSituations)
            ins.add({s.code, s.name});
    }
    tx.commit();
}

void DemoData::load(DbConnection& db, int candidates, const QDate& today)
{
    loadReference(db);
    Transaction tx(db, true);
    Random rnd(20240531);
    BatchInsert cands(db, "CANDIDATO", {"CDCAND", "NMCANDI"});
    BatchInsert situs(db, "SITUACAOCAND", {"CDEMPRESA", "CDCAND", "CDSITUCAND"});
    BatchInsert tests(db, "TESTCAND",
                      {"CDEMPRESA", "CDCAND", "CDTESTE", "DTTESTCAND", "NRNTTESTCAND", "DSOBTESTCAND",
                       "CDSITUCAND", "CDOPERADOR", "DSGRAUQUALIFIC"});
    BatchInsert evals(db, "AVALCAND", {"CDEMPRESA", "CDCAND", "DTAVALCAND", "DSGRAUQUACAN", "DSOBSAVACAND"});
    BatchInsert hires(db, "ADMISSAO", {"CDEMPRESA", "CDCAND", "DTAVALCAND", "DTADMISSAO"});
    // The child batches are tied to their parents because their rows repeat parent keys: CDCAND
    // from CANDIDATO, and for a hire also the company and date of its AVALCAND row.
    situs.after(cands);
    tests.after(cands);
    evals.after(cands);
    hires.after(evals);
    // Days back are drawn from 0 to 1094, so today itself can occur.
    constexpr int kDays = 3 * 365;

    for (int i = 1; i <= candidates; ++i) {
        const std::string code = candidateCode(i, candidates);
        const int n = static_cast<int>(kSurnames.size());
        const int middle = rnd.below(n);
        std::string name =
            std::string(pick(rnd, kFirstNames)) + " " + kSurnames[static_cast<std::size_t>(middle)];
        // The offset from the first surname is 1 to 39 in a list of 40, so it cannot come full
        // circle: index 38 with a draw of 5 gives 44 % 40 = 4.
        if (rnd.chance(70)) // a second surname, never the first again
            name +=
                std::string(" ") + kSurnames[static_cast<std::size_t>((middle + 1 + rnd.below(n - 1)) % n)];
        cands.add({code, name});

        // Every candidate applied to one company; some also to a second one.
        const int first = rnd.below(3);
        const int companies = rnd.chance(25) ? 2 : 1;
        for (int k = 0; k < companies; ++k) {
            // k is 0 or 1, so two applications go to different companies; first = 2 gives "03",
            // then "01".
            const char* company = kCompanies[static_cast<std::size_t>((first + k) % 3)].code;

            std::set<int> testsTaken;
            const int nTests = rnd.below(5);
            for (int t = 0; t < nTests; ++t) {
                const int test = rnd.below(static_cast<int>(kTests.size()));
                // A test drawn twice is dropped, not redrawn, so a candidate may end up with fewer
                // than nTests.
                if (!testsTaken.insert(test).second)
                    continue;
                const QDate when = today.addDays(-rnd.below(kDays));
                // Stays empty for about 60% of the tests, which leaves the situation null.
                std::optional<std::string> situ;
                if (rnd.chance(40))
                    situ = kSituations[static_cast<std::size_t>(rnd.below(5))].code;
                // The scores run from 40 to 100. Braces evaluate their items from left to right,
                // which fixes the order of the three draws in this row; ordinary function
                // arguments would not.
                tests.add({company, code, kTests[static_cast<std::size_t>(test)].code, isoDate(when),
                           std::to_string(40 + rnd.below(61)), std::string(pick(rnd, kTestComments)), situ,
                           std::string(kOperator), std::string(pick(rnd, kTestGrades))});
            }

            // A set merges equal days, so an application has at most one evaluation per date, and
            // keeps them ascending, with the most recent first.
            std::set<int> evalDays;
            const int nEvals = rnd.below(4);
            for (int e = 0; e < nEvals; ++e)
                evalDays.insert(rnd.below(kDays));
            for (int day : evalDays)
                evals.add({company, code, isoDate(today.addDays(-day)), std::string(pick(rnd, kEvalGrades)),
                           std::string(pick(rnd, kEvalComments))});

            // About one application in five gets no situation, and then no hire either.
            if (rnd.chance(80)) {
                int situ = rnd.below(static_cast<int>(kSituations.size()));
                // A few of those evaluated were hired on their latest evaluation.
                if (!evalDays.empty() && rnd.chance(4)) {
                    situ = 5;
                    // The smallest number of days back is the latest date. With days 12 and 400
                    // the evaluation was 12 days ago and the admission falls 3 days from now.
                    const QDate latest = today.addDays(-*evalDays.begin());
                    hires.add({company, code, isoDate(latest), isoDate(latest.addDays(15))});
                } else if (situ == 5) {
                    // "Contratado" drawn without a hire becomes "Aprovado", so that each hired
                    // situation has its ADMISSAO row.
                    situ = 3;
                }
                situs.add({company, code, kSituations[static_cast<std::size_t>(situ)].code});
            }
        }
    }
    // Rows still waiting in the batches have to go out before the commit to be part of this
    // transaction.
    situs.flush();
    tests.flush();
    hires.flush();
    tx.commit();
}

} // namespace qrv::server
