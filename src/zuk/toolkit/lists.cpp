#include "zuk/common.h"
#include "zuk/toolkit/toolkit.h"
#include <cstdint>
#include <vector>

using namespace arma;

namespace {

// One list element per entry of a one-column array, each wrapped as an R
// matrix of the entry's dimensions (a column as n x 1).
template <class T, class W>
Rcpp::List fieldtolist(const field<T>& F, W towrap) {
  const uword n = F.n_rows;
  Rcpp::List out(n);
  for (uword i = 0; i < n; ++i) out[i] = towrap(F(i, 0));
  return out;
}

auto asis = [](const auto& x) { return Rcpp::wrap(x); };

// Names attached through Rcpp's names proxy, which leaves a length that differs
// from the list's to R's own rules for `names<-`.
Rcpp::List named(Rcpp::List L, Rcpp::CharacterVector names) {
  L.names() = names;
  return L;
}

Rcpp::List prefixed(Rcpp::List L, const std::string& prefix) {
  Rcpp::CharacterVector names(L.size());
  for (R_xlen_t i = 0; i < L.size(); ++i) names[i] = prefix + std::to_string(i);
  return named(L, names);
}

}  // namespace

Rcpp::List makelistfrommatfield_(field<mat> F) { return fieldtolist(F, asis); }
Rcpp::List makelistfrommatfield_(field<mat> F, Rcpp::CharacterVector names) {
  return named(makelistfrommatfield_(std::move(F)), names);
}
Rcpp::List makelistfrommatfieldwithnames_(field<mat> F, std::string prefix) {
  return prefixed(makelistfrommatfield_(std::move(F)), prefix);
}

Rcpp::List makelistfromvecfield_(field<vec> F) { return fieldtolist(F, asis); }
Rcpp::List makelistfromvecfield_(field<vec> F, Rcpp::CharacterVector names) {
  return named(makelistfromvecfield_(std::move(F)), names);
}
Rcpp::List makelistfromvecfieldwithnames_(field<vec> F, std::string prefix) {
  return prefixed(makelistfromvecfield_(std::move(F)), prefix);
}

Rcpp::List makelistfromuvecfield_(field<uvec> F) {
  return fieldtolist(F, [](const uvec& u) { return Rcpp::wrap(conv_to<vec>::from(u) + 1.0); });
}

Rcpp::List makelistfromivecfield_(field<ivec> F) { return fieldtolist(F, asis); }
Rcpp::List makelistfromivecfield_(field<ivec> F, Rcpp::CharacterVector names) {
  return named(makelistfromivecfield_(std::move(F)), names);
}

Rcpp::List listfromuvecrowfield_(field<uvec> F) {
  const uword m = F.n_cols;
  Rcpp::List out(m);
  for (uword i = 0; i < m; ++i) out[i] = Rcpp::wrap(conv_to<vec>::from(F(0, i)));
  return out;
}

// Rcpp's list constructor turns any other value into a list with as.list.
field<mat> makematfieldfromlist_(SEXP L) {
  Rcpp::List l(L);
  field<mat> out(l.size());
  for (R_xlen_t i = 0; i < l.size(); ++i) out(i) = rtoAclone_(l[i]);
  return out;
}

mat blockdiagfromlist_(SEXP L) {
  field<mat> F = makematfieldfromlist_(L);
  if (F.n_elem == 0) return mat();
  mat B = F(0);
  for (uword i = 1; i < F.n_elem; ++i) B = blockdiag_(B, F(i));
  return B;
}

namespace {

// Joins columns once into a result of their total length.
vec stack(const std::vector<vec>& parts) {
  std::uint64_t total = 0;
  for (const vec& p : parts) total += p.n_elem;
  vec out(static_cast<uword>(total));
  uword at = 0;
  for (const vec& p : parts) {
    if (p.n_elem) out.subvec(at, at + p.n_elem - 1) = p;
    at += p.n_elem;
  }
  return out;
}

}  // namespace

vec rbindfromvectorlist_(SEXP L) {
  Rcpp::List l(L);
  std::vector<vec> parts;
  for (R_xlen_t i = 0; i < l.size(); ++i) parts.push_back(rtoa_(l[i]));
  return stack(parts);
}

vec sortandrbindgivenuvecfield_(vec x, field<uvec> G) {
  std::vector<vec> parts;
  for (uword i = 0; i < G.n_rows; ++i) parts.push_back(x.elem(G(i, 0)));
  return stack(parts);
}

imat grouplowupprowind(field<uvec> G) {
  imat lu(G.n_rows, 2, fill::zeros);
  int s = 0;
  for (uword i = 0; i < G.n_rows; ++i) {
    lu(i, 0) = s;
    s += G(i, 0).n_elem;
    lu(i, 1) = s - 1;
  }
  return lu;
}

vec xpnd_(vec v, imat lu) {
  ivec lo = lu.col(0), up = lu.col(1);
  const uword g = v.n_elem;
  // The length comes from the last group's upper row alone; one below -1
  // would wrap to an unsigned length of billions.
  std::int64_t len = std::int64_t(up(g - 1)) + 1;
  if (len < 0) Rcpp::stop("xpnd_: the last group's upper row %i is negative", up(g - 1));
  vec out(static_cast<uword>(len), fill::zeros);
  for (uword i = 0; i < g; ++i)
    out.rows(static_cast<uword>(lo(i)), static_cast<uword>(up(i))).fill(v(i));
  return out;
}
