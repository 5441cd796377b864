# The Dirichlet-process scale-mixture blocks written out in R from their
# definitions, drawing from R's generator in the same order as the compiled
# code: the references of the sweep, likelihood and sampler tests.

# Distinct values ascending, 1-based labels and counts.
dpm_uniq <- function(x) {
  u <- sort(unique(x)); lab <- match(x, u)
  list(values = u, labels = lab, counts = tabulate(lab, length(u)))
}

# The first position whose cumulative probability exceeds one uniform, as a
# 0-based label; none (rounding) is label 0.
dpm_pick <- function(p) {
  U <- runif(1)
  c <- which(U < cumsum(p))[1] - 1L
  if (is.na(c)) 0L else c
}

# One reallocation sweep: one uniform per observation, one gamma after it when
# the observation opens a cluster.
dpm_sweep_ref <- function(y, xb, tau2, lam, nu, alpha) {
  e <- y - xb; n <- length(e); e2 <- e^2 / tau2
  st <- dpm_uniq(lam); vals <- st$values; lab <- st$labels; cnt <- st$counts
  v <- n + alpha - 1; h <- (nu + 1) / 2
  for (i in seq_len(n)) {
    if (cnt[lab[i]] >= 1) cnt[lab[i]] <- cnt[lab[i]] - 1
    wnew <- alpha / v * dt(e[i] / sqrt(tau2), nu) / sqrt(tau2)
    wold <- cnt / v * dnorm(y[i], xb[i], sqrt(tau2 / vals))
    p <- c(wnew, wold)
    c <- dpm_pick(p / sum(p))
    if (c >= 1) {
      cnt[c] <- cnt[c] + 1; lab[i] <- c
    } else {
      vals <- c(vals, 2 * rgamma(1, h) / (e2[i] + nu)); cnt <- c(cnt, 1)
      lab[i] <- length(vals)
    }
  }
  fin <- dpm_uniq(lab)
  list(e = matrix(e, ncol = 1), S1 = matrix(fin$labels, ncol = 1),
       capN1 = matrix(as.numeric(fin$counts), ncol = 1))
}

# Cluster precisions: one gamma per label in increasing order.
dpm_lam_ref <- function(e, tau2, S, nu) {
  e2 <- e^2 / tau2
  lamstar <- vapply(seq_len(max(S)), function(j)
    rgamma(1, (sum(S == j) + nu) / 2) / ((sum(e2[S == j]) + nu) / 2), 0)
  list(lamstar = lamstar, lam = lamstar[S])
}

# The concentration given eta and k: one uniform, then one gamma, a draw that
# underflowed raised to the least normal double (and counted in
# dpm_floors$n, so that a test can tell its seed reaches one); the density of
# the two-gamma mixture at alphastar.
dpm_floors <- new.env()
dpm_floors$n <- 0
dpm_alpha_ref <- function(n, k, eta, a, b, alphastar) {
  rate <- b - log(eta); r <- (a + k - 1) / (n * rate); p <- r / (1 + r)
  shape <- if (runif(1) <= p) a + k else a + k - 1
  alpha <- rgamma(1, shape) / rate
  if (alpha < .Machine$double.xmin) {
    dpm_floors$n <- dpm_floors$n + 1
    alpha <- .Machine$double.xmin
  }
  list(alpha = alpha,
       pdf = p * dgamma(alphastar, a + k, rate) + (1 - p) * dgamma(alphastar, a + k - 1, rate))
}

# Particle estimates of the log-likelihood: per particle n uniforms for the
# shuffle, then one per observation after the first.
dpm_lik_ref <- function(y, xb, tau2, alpha, nu, M) {
  n <- length(y); out <- numeric(M)
  lt <- function(x, s2, df) dt(x / sqrt(s2), df, log = TRUE) - log(s2) / 2
  for (m in seq_len(M)) {
    perm <- seq_len(n)
    for (a in n:1) {
      h <- ceiling(runif(1) * a); t <- perm[h]; perm[h] <- perm[a]; perm[a] <- t
    }
    e <- (y - xb)[perm]; e2 <- e^2 / tau2
    nj <- 1; sj <- e2[1]; tot <- lt(e[1], tau2, nu)
    for (i in seq_len(n - 1) + 1) {
      d <- i - 1 + alpha
      p <- c(alpha / d * exp(lt(e[i], tau2, nu)),
             nj / d * exp(lt(e[i], tau2 * (nu + sj) / (nu + nj), nu + nj)))
      u <- sum(p); tot <- tot + log(u)
      c <- dpm_pick(p / u)
      if (c == 0) {
        nj <- c(nj, 1); sj <- c(sj, e2[i])
      } else {
        nj[c] <- nj[c] + 1; sj[c] <- sj[c] + e2[i]
      }
    }
    out[m] <- tot
  }
  matrix(out, 1)
}

# The whole sampler in its order of draws: the conjugate start, the main run
# (sweep, precisions, eta, alpha, beta, tau2), the reduced run at tau2* and
# the 2500-particle likelihood.
dpm_chain_ref <- function(y, X, b0, B0inv, tau2mean, tau2sd, alphamean, alphasd,
                          nu, n0, m) {
  n <- length(y); k <- ncol(X)
  a <- tau2mean^2 / tau2sd^2 + 2; nu0 <- 2 * a; d0 <- 2 * (a - 1) * tau2mean
  ash <- alphamean^2 / alphasd^2; art <- alphamean / alphasd^2
  B0ib0 <- drop(B0inv %*% b0)
  P <- B0inv + crossprod(X); B1 <- solve(P); B1 <- (B1 + t(B1)) / 2
  b1 <- drop(B1 %*% (B0ib0 + crossprod(X, y)))
  d1 <- sum(y^2) + d0 + sum(b0 * (B0inv %*% b0)) - sum(b1 * (P %*% b1))
  tau2 <- d1 / 2 / rgamma(1, (n + nu0) / 2)
  beta <- b1 + sqrt(tau2) * drop(t(chol(B1)) %*% rnorm(k))
  lam <- rep(1, n); alpha <- 5
  coef <- function(t2, sq, point) {
    ys <- y * sq; Xs <- X * sq
    P <- B0inv + crossprod(Xs) / t2
    bm <- drop(solve(P, B0ib0 + crossprod(Xs, ys) / t2))
    list(draw = bm + drop(backsolve(chol((P + t(P)) / 2), rnorm(k))),
         lord = ref_ldmvn1(point, bm, P), ys = ys, Xs = Xs)
  }
  step <- function(t2, alphastar) {
    sw <- dpm_sweep_ref(y, drop(X %*% beta), t2, lam, nu, alpha)
    lm <- dpm_lam_ref(drop(sw$e), t2, drop(sw$S1), nu)
    eta <- rbeta(1, alpha + 1, n)
    al <- dpm_alpha_ref(n, length(lm$lamstar), eta, ash, art, alphastar)
    list(lam = lm$lam, alpha = al$alpha, pdf = al$pdf)
  }
  betam <- matrix(0, k, m); tau2m <- matrix(0, 1, m); nu1 <- d1m <- alpham <- numeric(m)
  for (it in seq_len(n0 + m)) {
    s <- step(tau2, 0); lam <- s$lam; alpha <- s$alpha
    cf <- coef(tau2, sqrt(lam), rep(0, k)); beta <- cf$draw
    er <- cf$ys - drop(cf$Xs %*% beta)
    d1 <- sum(er^2) + d0
    tau2 <- d1 / 2 / rgamma(1, (n + nu0) / 2)
    if (it > n0) {
      j <- it - n0
      betam[, j] <- beta; tau2m[1, j] <- tau2; nu1[j] <- n + nu0; d1m[j] <- d1; alpham[j] <- alpha
    }
  }
  bstar <- rowMeans(betam); tstar <- mean(tau2m); astar <- mean(alpham)
  lig <- function(x, a, b) a * log(b) - lgamma(a) - (a + 1) * log(x) - b / x
  lavg <- function(lx) list(v = max(lx) + log(mean(exp(lx - max(lx)))), w = exp(lx - max(lx)))
  o0 <- lavg(lig(tstar, nu1 / 2, d1m / 2))
  la <- lb <- numeric(m)
  for (g in seq_len(m)) {
    s <- step(tstar, astar); lam <- s$lam; alpha <- s$alpha
    cf <- coef(tstar, sqrt(lam), bstar); beta <- cf$draw
    la[g] <- log(s$pdf); lb[g] <- cf$lord
  }
  o1 <- lavg(la); o2 <- lavg(lb)
  L <- dpm_lik_ref(y, drop(X %*% bstar), tstar, astar, nu, 2500)
  out <- list(betam = betam, tau2m = tau2m, s2m = tau2m * nu / (nu - 2), B0inv_ = B0inv,
              loglik = lavg(drop(L))$v, priorbeta = ref_ldmvn1(bstar, b0, B0inv),
              priortau2 = lig(tstar, nu0 / 2, d0 / 2), v0_ = nu0, d0_ = d0,
              postbeta = o2$v, posttau2 = o0$v)
  prioralpha <- dgamma(astar, ash, art, log = TRUE)
  out$logmarg <- with(out, priortau2 + prioralpha + loglik + priorbeta - (posttau2 + o1$v + postbeta))
  out$margnse <- ref_margnse(rbind(o0$w, o1$w, o2$w), 20)
  out
}
