# Reference pieces of the chains with a Wishart prior on the error precision
# (SUR and multivariate regression), written from the model and the order of
# draws, to rebuild their chains in R.

vech_r <- function(A) t(A)[upper.tri(A, diag = TRUE)]
vech1_r <- function(A) t(A)[upper.tri(A)]
xpnd_r <- function(v) {
  d <- (sqrt(8 * length(v) + 1) - 1) / 2
  M <- matrix(0, d, d)
  M[upper.tri(M, diag = TRUE)] <- v
  M + t(M) - diag(diag(M), d)
}
# Bartlett decomposition in the generator's order: row j takes j - 1 normals,
# then a chi-square with nu - j + 1 degrees of freedom
rwish_r <- function(nu, S) {
  U <- chol((S + t(S)) / 2)
  d <- nrow(S)
  A <- matrix(0, d, d)
  for (j in seq_len(d)) {
    if (j > 1) A[j, 1:(j - 1)] <- rnorm(j - 1)
    A[j, j] <- sqrt(rchisq(1, nu - j + 1))
  }
  t(U) %*% A %*% t(A) %*% U
}
# Wishart(nu, Sinv^-1) log density
ldwish_r <- function(W, Sinv, nu) {
  d <- nrow(W)
  lmg <- d * (d - 1) / 4 * log(pi) + sum(lgamma(nu / 2 + (1 - seq_len(d)) / 2))
  -nu * d / 2 * log(2) - lmg + nu / 2 * log(det(Sinv)) +
    (nu - d - 1) / 2 * log(det(W)) - sum(diag(W %*% Sinv)) / 2
}
# The exact log marginal likelihood of one Gaussian equation y = X b + e,
# e ~ N(0, I/h), b ~ N(b0, B0) and h ~ Wishart(nu0, R0) = Gamma(nu0/2, rate
# 1/(2 R0)) with R0 = 1/((nu0 - 2) om0): y | h ~ N(X b0, I/h + X B0 X'),
# integrated over log h.
lmarg1_r <- function(y, X, b0, B0, nu0, om0) {
  n <- length(y)
  V0 <- X %*% B0 %*% t(X)
  r0 <- 1 / ((nu0 - 2) * om0)
  lint <- function(t) sapply(t, function(ti) {
    h <- exp(ti)
    # I/h + V0 = R'R/h, factorised in a form that stays regular for every h
    R <- chol(diag(n) + h * V0)
    z <- backsolve(R, y - X %*% b0, transpose = TRUE)
    -sum(log(diag(R))) + n / 2 * log(h) - n / 2 * log(2 * pi) - h * sum(z^2) / 2 +
      dgamma(h, nu0 / 2, rate = 1 / (2 * r0), log = TRUE) + ti
  })
  # the integrand in log h is negligible 15 units away from its peak
  top <- optimize(lint, c(-10, 10), maximum = TRUE)
  top$objective + log(integrate(function(t) exp(lint(t) - top$objective),
    top$maximum - 15, top$maximum + 15, rel.tol = 1e-10)$value)
}

# The prior of a chain: Ominv ~ Wishart(nu0, R0), R0 = ((nu0 - d - 1) Omega0)^-1.
wishprior_r <- function(b0, B0, nu0, Omega0) {
  R0 <- solve((nu0 - nrow(Omega0) - 1) * Omega0)
  list(b0 = b0, B0inv = solve(B0), R0 = R0, R0inv = solve(R0), nu0 = nu0)
}

# Collects retained draws; S is the residual cross-product that conditioned
# the precision draw Ominv.
wishstore_r <- function(st, beta, Ominv, S) {
  Omega <- solve(Ominv)
  st$betam <- cbind(st$betam, beta)
  st$ominvm <- cbind(st$ominvm, vech_r(Ominv))
  st$omegam <- cbind(st$omegam, vech_r(Omega))
  st$corrm <- cbind(st$corrm, vech1_r(cov2cor(Omega)))
  st$Sm <- cbind(st$Sm, vech_r(S))
  st
}

# The evaluation point and the precision ordinate at n + nu0 degrees of freedom.
wishpoint_r <- function(st, pr, n) {
  betastar <- apply(st$betam, 1, median)
  Oistar <- xpnd_r(apply(st$ominvm, 1, median))
  lw <- apply(st$Sm, 2, function(s) ldwish_r(Oistar, pr$R0inv + xpnd_r(s), n + pr$nu0))
  w <- exp(lw - max(lw))
  list(betastar = betastar, Oistar = Oistar, postomegainv = max(lw) + log(mean(w)), w = w)
}

# The result list, from the coefficient ordinate postbeta (with its weight
# row wb when it is averaged) and the log-likelihood at the point.
wishout_r <- function(st, pr, pt, loglik, postbeta, wb = NULL) {
  m <- ncol(st$betam)
  d <- nrow(pr$R0)
  priorbeta <- ref_ldmvn1(pt$betastar, pr$b0, pr$B0inv)
  prioromegainv <- ldwish_r(pt$Oistar, pr$R0inv, pr$nu0)
  list(betam = unname(st$betam), omegam = unname(rbind(st$omegam)),
       corrm = if (d > 1) unname(matrix(st$corrm, nrow = d * (d - 1) / 2)) else matrix(0, 0, m),
       loglik = loglik, priorbeta = priorbeta, prioromegainv = prioromegainv, R0_ = pr$R0,
       postbeta = postbeta, postomegainv = pt$postomegainv,
       logmarg = prioromegainv + priorbeta + loglik - pt$postomegainv - postbeta,
       nse = ref_margnse(rbind(pt$w, wb), 20))
}

wish_names <- c("betam", "omegam", "corrm", "loglik", "priorbeta", "prioromegainv",
                "R0_", "postbeta", "postomegainv", "logmarg", "nse")
