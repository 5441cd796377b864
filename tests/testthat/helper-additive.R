# Pieces of the additive spline samplers written out in R, shared by the
# reference chains of the Gaussian and Student-t paths of bayesnonparest0.

# Inverse-gamma (shape, scale) and gamma (shape, rate) log densities.
add_lig <- function(x, a, b) a * log(b) - lgamma(a) - (a + 1) * log(x) - b / x
add_lgam <- function(x, a, b) a * log(b) - lgamma(a) + (a - 1) * log(x) - b * x

# The fixed parts of a chain on the design d of makebasisdatOU: block
# positions, the prior precision at smoothness factors lam, the doubled gamma
# priors of lambdastar and the inverse gamma of the variance.
add_setup <- function(d, lm0, ls0, s2mean, s2sd) {
  kf <- drop(d$kf); k <- sum(kf); nb <- length(kf)
  idx <- split(seq_len(k), rep(seq_len(nb), kf))
  a <- s2mean^2 / s2sd^2 + 2
  list(X = d$Bw, k = k, nb = nb, kf = kf, idx = idx, b0 = drop(d$beta0r_),
       prec = function(lam) {
         P <- d$A0inv_
         for (j in 1:nb) P[idx[[j]], idx[[j]]] <- lam[j] * P[idx[[j]], idx[[j]]]
         P
       },
       v0 = 2 * lm0^2 / ls0^2, dl0 = 2 * lm0 / ls0^2, nu0 = 2 * a, d0 = 2 * (a - 1) * s2mean)
}

# The conjugate start draw at lam: one gamma for the variance, then k normals.
add_start <- function(S, y, lam) {
  X <- S$X; P0 <- S$prec(lam); A <- P0 + crossprod(X)
  B1 <- solve(A); B1 <- (B1 + t(B1)) / 2
  b1 <- drop(B1 %*% (drop(P0 %*% S$b0) + drop(crossprod(X, y))))
  scale <- (sum(y^2) + S$d0 + sum(S$b0 * (P0 %*% S$b0)) - sum(b1 * (A %*% b1))) / 2
  s2 <- scale / rgamma(1, (length(y) + S$nu0) / 2)
  list(s2 = s2, beta = b1 + sqrt(s2) * drop(t(chol(B1)) %*% rnorm(S$k)))
}

# One gamma draw of lambdastar per block given beta, block 0 first, with the
# shape and rate sums of each full conditional.
add_lamst <- function(S, d, beta, cc) {
  nu1 <- d1 <- lamst <- numeric(S$nb)
  for (j in 1:S$nb) {
    u <- drop(d$L0pls_[[j]] %*% (beta[S$idx[[j]]] - drop(d$beta0rls_[[j]]))) / sqrt(cc[j])
    nu1[j] <- S$kf[j] + S$v0[j]; d1[j] <- sum(u^2) + S$dl0[j]
    lamst[j] <- rgamma(1, nu1[j] / 2) / (d1[j] / 2)
  }
  list(lamst = lamst, nu1 = nu1, d1 = d1)
}

# The terms of the log marginal likelihood both paths share: the lambdastar
# ordinate from the stored conditionals and the log priors of lambdastar* and
# beta*. ords holds one row of log ordinates per reduced run: the variance's,
# then the coefficients' when pdfb is not given as an exact ordinate.
add_logmarg <- function(S, lamststar, nu1m, d1m, betastar, Ps, loglik, priors2, ords,
                        pdfb = NULL) {
  acc <- colSums(add_lgam(lamststar, nu1m / 2, d1m / 2))
  W <- rbind(exp(acc - max(acc)), t(apply(ords, 1, function(o) exp(o - max(o)))))
  if (is.null(pdfb)) pdfb <- max(ords[2, ]) + log(mean(W[3, ]))
  out <- list(loglik = loglik, priorb = ref_ldmvn1(betastar, S$b0, Ps), priors2 = priors2,
              priorlam = sum(add_lgam(lamststar, S$v0 / 2, S$dl0 / 2)), pdfb = pdfb,
              pdfs2 = max(ords[1, ]) + log(mean(W[2, ])),
              pdflam = max(acc) + log(mean(W[1, ])), nse = ref_margnse(W, 20))
  out$logmarg <- with(out, loglik + priorb + priors2 + priorlam - pdfb - pdfs2 - pdflam)
  out
}

# Printed lines against their expected texts: an entry starting with "^" is a
# pattern (add_num a number on its own, add_row a row of numbers as the matrix
# library prints it), any other entry the exact line.
add_num <- "^ *-?[0-9.]+(e[-+][0-9]+)?$"
add_row <- "^( +-?[0-9.]+(e[-+][0-9]+)?)+$"
add_check_lines <- function(lines, expected) {
  expect_length(lines, length(expected))
  fixed <- !startsWith(expected, "^")
  expect_identical(lines[fixed], expected[fixed])
  for (i in which(!fixed)) expect_match(lines[i], expected[i], info = i)
}

# The warning of the spline routines where a spacing between inner knots (all
# but the first and last interval) is 1 or more, naming the largest, h.
knot_msg <- function(h) {
  sprintf(paste("the largest spacing between inner knots is %g in the covariate's own units:",
                "where a spacing is 1 or more the smoothness prior's damping factor",
                "1 - spacing is 0 or negative, and the prior is not mean-reverting; put the",
                "covariate on a unit scale, for example rescaled to [0, 1]"), h)
}

# The largest spacing between inner knots of a design d of makebasisdatOU, 0
# without a spline block.
inner_spacing <- function(d) {
  max(0, unlist(lapply(d$Kls, function(k) { h <- diff(drop(k)); h[-c(1, length(h))] })))
}

# The value of expr and the messages of the warnings it raises, in order.
with_warnings <- function(expr) {
  w <- character()
  value <- withCallingHandlers(expr, warning = function(cond) {
    w <<- c(w, conditionMessage(cond))
    invokeRestart("muffleWarning")
  })
  list(value = value, warnings = w)
}

# The value of expr, which must raise one warning, the knot warning: at the
# largest spacing h where h is given.
expect_knot_warning <- function(expr, h = NULL) {
  r <- with_warnings(expr)
  expect_length(r$warnings, 1)
  if (is.null(h)) {
    expect_match(r$warnings, "^the largest spacing between inner knots is [0-9.e+]+ in the covariate's own units")
  } else {
    expect_identical(r$warnings, knot_msg(h))
  }
  invisible(r$value)
}

# makebasisdatOU with its one warning checked: the knot warning exactly where
# the design's largest inner spacing is 1 or more.
ou_design <- function(V0, W, K, mu0) {
  r <- with_warnings(zcall("makebasisdatOU", V0, W, K, mu0))
  h <- inner_spacing(r$value)
  expect_identical(r$warnings, if (h >= 1) knot_msg(h) else character())
  r$value
}
