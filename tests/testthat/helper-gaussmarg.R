# The exact log marginal likelihood of the Gaussian regression y = X beta + e,
# e ~ N(0, s2 I), under beta ~ N(b0, B0) independent of s2 ~ inverse gamma
# with mean s2mean and sd s2sd: y given s2 is N(X b0, s2 I + X B0 X'), and
# that is integrated against the prior of s2 numerically, over log s2 around
# its mode. The limit that scale-mixture samplers reach when every scale is 1.
gauss_logmarg_exact <- function(y, X, b0, B0, s2mean, s2sd) {
  n <- length(y); a <- s2mean^2 / s2sd^2 + 2
  C0 <- X %*% B0 %*% t(X); r0 <- y - drop(X %*% b0)
  lf <- function(u) vapply(u, function(uu) {
    s2 <- exp(uu); R <- chol(s2 * diag(n) + C0); z <- backsolve(R, r0, transpose = TRUE)
    -sum(log(diag(R))) - n / 2 * log(2 * pi) - sum(z^2) / 2 +
      a * log((a - 1) * s2mean) - lgamma(a) - (a + 1) * uu - (a - 1) * s2mean / s2 + uu
  }, 0)
  top <- optimize(lf, c(-10, 5), maximum = TRUE)
  I <- integrate(function(u) exp(lf(u) - top$objective), top$maximum - 3, top$maximum + 3,
                 rel.tol = 1e-10)
  top$objective + log(I$value)
}
