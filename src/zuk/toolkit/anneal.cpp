#include "zuk/common.h"
#include "zuk/toolkit/toolkit.h"

// Options are found by exact name (the first of equal names); Rcpp raises the
// errors for a list without names, a missing key and a non-scalar value.
teskcsa maketeskcsaoptfromlist_(Rcpp::List opt) {
  teskcsa t;
  t.sf = Rcpp::as<double>(opt["sf"]);
  t.trf = Rcpp::as<double>(opt["trf"]);
  t.it = Rcpp::as<double>(opt["it"]);
  t.cs = Rcpp::as<double>(opt["cs"]);
  t.cs2 = Rcpp::as<double>(opt["cs"]);
  t.epsln = Rcpp::as<double>(opt["epsln"]);
  t.sl = Rcpp::as<double>(opt["sl"]);
  t.ns = Rcpp::as<int>(opt["ns"]);
  t.mr = Rcpp::as<int>(opt["mr"]);
  t.co = Rcpp::as<int>(opt["co"]);
  t.printi = Rcpp::as<int>(opt["printi"]);
  return t;
}
