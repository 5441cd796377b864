# Reference pieces for the Student-t prior and t-link samplers, written from
# the model and the order of draws, to rebuild their chains in R.

# N(mu, P^-1) from a precision P: upper factor, then a triangular solve.
ref_rmvn1 <- function(mu, P) {
  U <- chol((P + t(P)) / 2)
  drop(mu + backsolve(U, rnorm(length(mu))))
}

ref_ldmvn1 <- function(x, mu, P) {
  R <- chol((P + t(P)) / 2)
  z <- R %*% (x - mu)
  sum(log(diag(R))) - length(x) / 2 * log(2 * pi) - sum(z^2) / 2
}

# Normal full conditional of beta with prior precision P0 and Pb0 = P0 b0.
ref_betagen <- function(Xty, XtX, s2, Pb0, P0, bstar = NULL) {
  P <- P0 + XtX / s2
  bmean <- drop(solve(P, Pb0 + Xty / s2))
  draw <- ref_rmvn1(bmean, P)
  lord <- if (is.null(bstar)) 0 else ref_ldmvn1(bstar, bmean, P)
  list(draw = draw, bmean = bmean, P = P, lord = lord)
}

ref_s2gen <- function(e, nu0, d0) {
  nu1 <- length(e) + nu0
  d1 <- sum(e^2) + d0
  list(s2 = (d1 / 2) / rgamma(1, nu1 / 2), nu1 = nu1, d1 = d1)
}

ref_taugen <- function(beta, b0, r, nub) {
  rate <- ((beta - b0)^2 * r + nub) / 2
  rgamma(length(nub), (nub + 1) / 2) / rate
}

ref_lamgen <- function(y, X, beta, s2, nu) {
  e <- drop(y - X %*% beta)
  sqrt(rchisq(length(y), nu + 1) / (nu + e^2 / s2))
}

ref_igprior <- function(s2mean, s2sd) {
  a <- s2mean^2 / s2sd^2 + 2
  c(nu0 = 2 * a, d0 = 2 * (a - 1) * s2mean)
}

ref_ldig <- function(x, a, b) a * log(b) - lgamma(a) - (a + 1) * log(x) - b / x

# Independent Student-t log densities, squared scales s2.
ref_ldtprior <- function(beta, b0, s2, nub) {
  sum(dt((beta - b0) / sqrt(s2), nub, log = TRUE) - log(sqrt(s2)))
}

ref_pdfavg <- function(lx) {
  w <- exp(lx - max(lx))
  list(val = max(lx) + log(mean(w)), w = w)
}

ref_margnse <- function(W, L) {
  W <- rbind(W)
  G <- ncol(W)
  wbar <- rowMeans(W)
  C <- W - wbar
  V <- tcrossprod(C) / G
  for (j in seq_len(L)) {
    Gj <- C[, (j + 1):G, drop = FALSE] %*% t(C[, 1:(G - j), drop = FALSE]) / G
    V <- V + (1 - j / (L + 1)) * (Gj + t(Gj))
  }
  a <- 1 / wbar
  sqrt(drop(t(a) %*% (V / G) %*% a))
}

# Log of the integral of exp(lf) over a regular grid with cell volume h.
ref_gridlint <- function(lf, h) max(lf) + log(sum(exp(lf - max(lf)))) + log(h)

# Batch-means Monte Carlo standard errors of the row means of a draws matrix.
ref_mcse <- function(draws, nb = 25) {
  draws <- rbind(draws)
  b <- floor(ncol(draws) / nb)
  apply(draws, 1, function(x) sd(colMeans(matrix(x[seq_len(nb * b)], b))) / sqrt(nb))
}

# A grid of `len` points per coordinate around the draws (rows = coordinates).
ref_gridaround <- function(draws, width = 10, len = 201) {
  draws <- rbind(draws)
  lapply(seq_len(nrow(draws)), function(i) {
    x <- draws[i, ]
    seq(mean(x) - width * sd(x), mean(x) + width * sd(x), length.out = len)
  })
}

routine_live <- function(name) is.loaded(paste0("_zuk_", name), PACKAGE = "zuk", type = "Call")

# Two chains of nearly the same model agree in logmarg and in the posterior
# means of the named draws, within their numerical standard errors.
expect_chains_agree <- function(a, b, draws) {
  expect_lt(abs(a$logmarg - b$logmarg), 4 * sqrt(a$nse^2 + b$nse^2) + 0.01)
  for (nm in draws) {
    se <- sqrt(ref_mcse(a[[nm]])^2 + ref_mcse(b[[nm]])^2)
    expect_true(all(abs(rowMeans(rbind(a[[nm]])) - rowMeans(rbind(b[[nm]]))) < 4 * se), info = nm)
  }
}
